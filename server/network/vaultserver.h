#pragma once

#include "bufferbudget.h"
#include "outputbudget.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QThreadPool>
#include <memory>
#include <optional>

class ClientConnection;
class QTcpServer;
class ServerMethods;

// Accepts clients on the listening socket, caps their number in all and per
// client address, and hands each to a ClientConnection. Methods run on this
// server's worker pool.
class VaultServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int maxConnections = 256;
        int maxConnectionsPerAddress = 32;
        int idleTimeoutSeconds = 300;
        qint64 maxBufferedBytes = 256LL * 1024 * 1024; // unfinished requests, all connections
        int workers = 0; // threads running methods; 0: twice the processors, from 4 to 8
        qint64 maxUnsentBytesPerConnection = 4LL * 1024 * 1024; // replies the client has not read
        qint64 maxUnsentBytes = 256LL * 1024 * 1024;            // the same, all connections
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
    void refuse(QTcpSocket *socket, const QString &text);
    void release(ClientConnection *connection);

    ServerMethods &m_methods;
    Limits m_limits;
    QThreadPool m_pool;
    BufferBudget m_budget;
    OutputBudget m_output;
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<QTcpServer> m_listener;
    QHash<ClientConnection *, QString> m_connections; // with the client's address
    QHash<QString, int> m_connectionsFrom;
};
