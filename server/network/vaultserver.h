#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QThreadPool>
#include <memory>
#include <optional>

class ClientConnection;
class QTcpServer;
class ServerMethods;

// Accepts clients on the listening socket, caps their number and hands each
// to a ClientConnection. Methods run on this server's worker pool.
class VaultServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int maxConnections = 256;
        int idleTimeoutSeconds = 300;
    };

    VaultServer(ServerMethods &methods, Limits limits, QObject *parent = nullptr);
    ~VaultServer() override;

    // Serves TLS with this configuration from the next listen() on.
    void useTls(const QSslConfiguration &configuration);
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    QHostAddress address() const;
    quint16 port() const;
    // Stops accepting, drops every client and waits for running calls.
    void shutdown();

private:
    std::unique_ptr<QTcpServer> createListener();
    void acceptPending();
    void release(ClientConnection *connection);

    ServerMethods &m_methods;
    Limits m_limits;
    QThreadPool m_pool;
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<QTcpServer> m_listener;
    QSet<ClientConnection *> m_connections;
};
