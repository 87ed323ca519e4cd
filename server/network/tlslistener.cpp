/*
 * Logs the TLS handshakes that fail, with m_handshaking as the record of clients whose outcome is
 * still open. incomingConnection() lets the base class create the socket, then finds it and has
 * watch() enter it. Encryption, a reported error or the end of the socket takes the entry out
 * again; whichever comes first decides, so a client gets at most one failure line.
 */
#include "tlslistener.h"

#include "serverlog.h"

#include <QSslSocket>

TlsListener::TlsListener(const QSslConfiguration &configuration, QObject *parent)
    : QSslServer(parent)
{
    setSslConfiguration(configuration);
    connect(this, &QSslServer::errorOccurred, this,
            [this](QSslSocket *socket, QAbstractSocket::SocketError error) {
                fail(socket,
                     error == QAbstractSocket::SocketTimeoutError
                         ? QStringLiteral("no handshake within %1 ms").arg(handshakeTimeout())
                         : socket->errorString());
            });
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    QSslServer::incomingConnection(descriptor);
    // The base class made the socket as a child of this listener.
    const auto sockets = findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly);
    // Earlier sockets can still be children too: the descriptor picks out the new one, and
    // contains() keeps a socket from being connected twice.
    for (QSslSocket *socket : sockets)
        if (socket->socketDescriptor() == descriptor && !m_handshaking.contains(socket))
            watch(socket);
}

void TlsListener::watch(QSslSocket *socket)
{
    m_handshaking.insert(socket, socket->peerAddress().toString());
    connect(socket, &QSslSocket::encrypted, &m_watcher,
            [this, socket] { m_handshaking.remove(socket); });
    // The base class drops a client whose first byte cannot open a handshake
    // without any signal; only the socket's end tells of it.
    connect(socket, &QObject::destroyed, &m_watcher, [this](QObject *gone) {
        const auto it = m_handshaking.constFind(gone);
        if (it == m_handshaking.cend())
            return;
        ServerLog::line(QStringLiteral("TLS handshake with %1 failed: the client did not start "
                                       "with a TLS handshake")
                            .arg(it.value()));
        m_handshaking.erase(it);
    });
}

void TlsListener::fail(QSslSocket *socket, const QString &reason)
{
    const auto it = m_handshaking.constFind(socket);
    if (it == m_handshaking.cend())
        return;
    // Log first: erase() invalidates the iterator that still holds the address.
    ServerLog::line(QStringLiteral("TLS handshake with %1 failed: %2").arg(it.value(), reason));
    m_handshaking.erase(it);
}
