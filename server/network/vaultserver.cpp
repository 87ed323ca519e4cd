#include "vaultserver.h"

#include "clientconnection.h"
#include "framecodec.h"
#include "requestdispatcher.h"
#include "tlslistener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace {
// Argon2id takes 64 MiB per hash; this bounds the memory of concurrent logins.
constexpr int kMaxWorkers = 8;
} // namespace

VaultServer::VaultServer(ServerMethods &methods, Limits limits, QObject *parent)
    : QObject(parent)
    , m_methods(methods)
    , m_limits(limits)
    , m_budget(limits.maxBufferedBytes)
    , m_output(limits.maxUnsentBytes)
{
    m_pool.setMaxThreadCount(limits.workers > 0
                                 ? limits.workers
                                 : std::clamp(QThread::idealThreadCount() * 2, 4, kMaxWorkers));
}

VaultServer::~VaultServer()
{
    shutdown();
}

void VaultServer::useTls(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

std::unique_ptr<QTcpServer> VaultServer::createListener()
{
    std::unique_ptr<QTcpServer> listener =
        m_tls ? std::make_unique<TlsListener>(*m_tls) : std::make_unique<QTcpServer>();
    listener->setMaxPendingConnections(128);
    return listener;
}

bool VaultServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    m_listener = createListener();
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this,
            &VaultServer::acceptPending);
    if (m_listener->listen(address, port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(m_listener->errorString());
    m_listener.reset();
    return false;
}

QHostAddress VaultServer::address() const
{
    return m_listener ? m_listener->serverAddress() : QHostAddress();
}

quint16 VaultServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void VaultServer::acceptPending()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        if (m_connections.size() >= m_limits.maxConnections) {
            refuse(socket,
                   QStringLiteral("the server is serving %1 connections already; try again later")
                       .arg(m_limits.maxConnections));
            continue;
        }
        if (m_connectionsFrom.value(address) >= m_limits.maxConnectionsPerAddress) {
            refuse(socket, QStringLiteral("%1 connections from your address already (at most %2); "
                                          "close one or try again later")
                               .arg(m_connectionsFrom.value(address))
                               .arg(m_limits.maxConnectionsPerAddress));
            continue;
        }
        auto *connection = new ClientConnection(
            socket, address, m_methods, m_pool, {m_budget, m_output},
            {m_limits.idleTimeoutSeconds, m_limits.maxUnsentBytesPerConnection}, this);
        m_connections.insert(connection, address);
        ++m_connectionsFrom[address];
        connect(connection, &ClientConnection::finished, this, &VaultServer::release);
    }
}

void VaultServer::refuse(QTcpSocket *socket, const QString &text)
{
    socket->write(
        encodeFrame(RequestDispatcher::errorReply(QJsonValue(QJsonValue::Undefined), text)));
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void VaultServer::release(ClientConnection *connection)
{
    const QString address = m_connections.take(connection);
    if (--m_connectionsFrom[address] <= 0)
        m_connectionsFrom.remove(address);
    connection->deleteLater();
}

void VaultServer::shutdown()
{
    if (m_listener)
        m_listener->close();
    const QList<ClientConnection *> open = m_connections.keys(); // shutdown() may release some
    for (ClientConnection *connection : open)
        connection->shutdown();
    m_pool.waitForDone();
    qDeleteAll(m_connections.keys());
    m_connections.clear();
    m_connectionsFrom.clear();
}
