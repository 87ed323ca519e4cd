/*
 * Takes clients from the listener, admits or refuses each against the limits, and keeps count of
 * the admitted until they leave. The path runs from acceptPending() to admit(), with TLS through a
 * TlsHandshake and finishHandshake(), then to serve() and at the end release(). admit() raises a
 * group's count in m_connectionsFrom and uncount() lowers it, after a failed handshake or in
 * release(), so the group string travels with the client from map to map. useTls() belongs before
 * listen(), which builds the listener with or without TLS.
 */
#include "vaultserver.h"

#include "addressgroup.h"
#include "clientconnection.h"
#include "clientlistener.h"
#include "framecodec.h"
#include "requestdispatcher.h"
#include "serverlog.h"
#include "tlshandshake.h"

#include <QSslSocket>
#include <algorithm>

namespace {
// Argon2id takes 64 MiB per hash; this bounds the memory of concurrent logins.
constexpr int kMaxWorkers = 8;
// Large requests are rare from real clients and many from a flood: one at a
// time leaves the other core to the sockets' thread and the calls.
constexpr int kLargeRequestWorkers = 1;
} // namespace

VaultServer::VaultServer(ServerMethods &methods, Limits limits, QObject *parent)
    : QObject(parent)
    , m_methods(methods)
    , m_limits(limits)
    , m_budget(limits.maxBufferedBytes)
    , m_output(limits.maxUnsentBytes)
{
    // One processor gives 2, raised to 4; three give 6; sixteen give 32, cut to 8. A configured
    // number is taken as it is, even above kMaxWorkers.
    m_pool.setMaxThreadCount(limits.workers > 0
                                 ? limits.workers
                                 : std::clamp(QThread::idealThreadCount() * 2, 4, kMaxWorkers));
    // A worker keeps its database connection and the statements prepared on
    // it: one ended after Qt's idle 30 s made the next call open a connection
    // again (milliseconds on PostgreSQL).
    m_pool.setExpiryTimeout(-1);
    m_largePool.setMaxThreadCount(kLargeRequestWorkers);
}

VaultServer::~VaultServer()
{
    // Cannot be left to QObject: it deletes children only after the members, so connections would
    // outlive the pools and budgets they were given.
    shutdown();
}

void VaultServer::useTls(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

bool VaultServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    m_listener = std::make_unique<ClientListener>(m_tls.has_value(), m_limits.trustedProxies);
    m_listener->setMaxPendingConnections(128);
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this,
            &VaultServer::acceptPending);
    if (m_listener->listen(address, port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(m_listener->errorString());
    // Without a listener, address() and port() report a null address and 0 after a failed start.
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
    while (QTcpSocket *socket = m_listener->nextPendingConnection())
        admit(socket, ClientListener::clientAddressOf(socket));
}

void VaultServer::admit(QTcpSocket *socket, const QHostAddress &client)
{
    const QString group = AddressGroup::of(client);
    // A client in its handshake takes a place as well: with the default limit, 200 connections and
    // 56 handshakes leave no room for another.
    if (m_connections.size() + m_handshakes.size() >= m_limits.maxConnections) {
        refuse(socket, client,
               QStringLiteral("the server is serving %1 connections already; try again later")
                   .arg(m_limits.maxConnections));
        return;
    }
    // value() reads 0 for an unknown group without inserting it, so refused clients leave no entry
    // behind.
    const int from = m_connectionsFrom.value(group);
    if (from >= m_limits.maxConnectionsPerAddress) {
        refuse(socket, client,
               QStringLiteral("%1 connections from your address already (at most %2); close one "
                              "or try again later")
                   .arg(from)
                   .arg(m_limits.maxConnectionsPerAddress));
        return;
    }
    // From here on, the client's way out must pass uncount() exactly once, or its group keeps a
    // place taken.
    ++m_connectionsFrom[group];
    if (!m_tls) {
        serve(socket, client, group);
        return;
    }
    auto *handshake =
        new TlsHandshake(static_cast<QSslSocket *>(socket), *m_tls, client.toString(), this);
    m_handshakes.insert(handshake, group);
    connect(handshake, &TlsHandshake::finished, this, &VaultServer::finishHandshake);
}

void VaultServer::finishHandshake(TlsHandshake *handshake, bool encrypted)
{
    const QString group = m_handshakes.take(handshake);
    // Deferred because this slot runs inside the handshake's own signal, and takeSocket() below
    // still needs the object.
    handshake->deleteLater();
    if (!encrypted) {
        uncount(group);
        return;
    }
    QSslSocket *socket = handshake->takeSocket();
    serve(socket, ClientListener::clientAddressOf(socket), group);
}

void VaultServer::serve(QTcpSocket *socket, const QHostAddress &client, const QString &group)
{
    auto *connection = new ClientConnection(
        socket, client, m_methods, {m_pool, m_largePool},
        {m_budget, m_output, m_largeReads, m_largeBuffers},
        {m_limits.idleTimeoutSeconds, m_limits.maxUnsentBytesPerConnection}, this);
    m_connections.insert(connection, group);
    connect(connection, &ClientConnection::finished, this, &VaultServer::release);
}

// A plain client reads why; a TLS client could read nothing before its
// handshake, which a refused client is not given: the log says why.
void VaultServer::refuse(QTcpSocket *socket, const QHostAddress &client, const QString &text)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (m_tls) {
        ServerLog::line(
            QStringLiteral("refused a connection from %1: %2").arg(client.toString(), text));
        // abort() may emit disconnected and so request deletion already; repeating deleteLater()
        // has no further effect.
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(
        encodeFrame(RequestDispatcher::errorReply(QJsonValue(QJsonValue::Undefined), text)));
    // Unlike abort(), this lets the written reply go out before the connection closes.
    socket->disconnectFromHost();
}

void VaultServer::release(ClientConnection *connection)
{
    uncount(m_connections.take(connection));
    connection->deleteLater();
}

void VaultServer::uncount(const QString &group)
{
    // Removing a group at zero keeps the hash from growing with every address seen: 2 becomes 1
    // and stays, 1 becomes 0 and goes.
    if (--m_connectionsFrom[group] <= 0)
        m_connectionsFrom.remove(group);
}

void VaultServer::shutdown()
{
    if (m_listener)
        m_listener->close();
    const QList<ClientConnection *> open = m_connections.keys(); // shutdown() may release some
    for (ClientConnection *connection : open)
        connection->shutdown();
    // Both pools must run dry before the remaining connections are deleted, so that no job is
    // still running when they go.
    m_pool.waitForDone();
    m_largePool.waitForDone();
    qDeleteAll(m_connections.keys());
    m_connections.clear();
    qDeleteAll(m_handshakes.keys());
    m_handshakes.clear();
    m_connectionsFrom.clear();
}
