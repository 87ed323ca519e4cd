/*
 * Takes one accepted socket through the server side of a TLS handshake and reports the outcome
 * with finished(). The first bytes decide whether encryption is started; success, a socket error
 * and the timeout then compete, and m_done lets the first of them settle it. The socket belongs to
 * this object until takeSocket() hands it on.
 */
#include "tlshandshake.h"

#include "proxyheader.h"
#include "serverlog.h"

#include <QSslSocket>

namespace {
constexpr char kHandshakeRecord = 0x16;
}

TlsHandshake::TlsHandshake(QSslSocket *socket, const QSslConfiguration &configuration,
                           QString clientAddress, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_clientAddress(std::move(clientAddress))
{
    m_socket->setParent(this);
    m_socket->setSslConfiguration(configuration);
    connect(m_socket, &QSslSocket::readyRead, this, &TlsHandshake::checkFirstByte);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_done = true;
        m_timer.stop();
        emit finished(this, true);
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this] { fail(m_socket->errorString()); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no handshake within %1 ms").arg(kTimeoutMs)); });
    m_timer.start(kTimeoutMs);
    // Bytes that arrived before the connect above may bring no further readyRead.
    if (m_socket->bytesAvailable() > 0)
        checkFirstByte();
}

// A client that speaks anything else first gets no handshake started.
void TlsHandshake::checkFirstByte()
{
    // One look is enough, and later signals would announce decrypted data.
    disconnect(m_socket, &QSslSocket::readyRead, this, &TlsHandshake::checkFirstByte);
    // Peeking leaves the bytes in place for the handshake to read.
    const QByteArray start = m_socket->peek(ProxyHeader::kFixedBytes);
    if (start.startsWith(kHandshakeRecord)) {
        m_socket->startServerEncryption();
        return;
    }
    fail(start.isEmpty() || ProxyHeader::parse(start).status == ProxyHeader::Status::Invalid
             ? QStringLiteral("the client did not start with a TLS handshake")
             : QStringLiteral("a PROXY header, but the peer is not a trusted balancer "
                              "(--trusted-proxy)"));
}

QSslSocket *TlsHandshake::takeSocket()
{
    // Cut off first, so that later errors on the socket no longer reach fail().
    m_socket->disconnect(this);
    m_socket->setParent(nullptr);
    return std::exchange(m_socket, nullptr);
}

void TlsHandshake::fail(const QString &reason)
{
    if (m_done)
        return;
    // Set before abort(), whose own signals could otherwise lead back in here and report twice.
    m_done = true;
    m_timer.stop();
    ServerLog::line(
        QStringLiteral("TLS handshake with %1 failed: %2").arg(m_clientAddress, reason));
    m_socket->abort();
    emit finished(this, false);
}
