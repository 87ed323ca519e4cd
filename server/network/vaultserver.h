#pragma once

#include "bufferbudget.h"
#include "largebuffers.h"
#include "largereadturns.h"
#include "outputbudget.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QThreadPool>
#include <memory>
#include <optional>

class ClientConnection;
class ClientListener;
class QTcpSocket;
class ServerMethods;
class TlsHandshake;

// Accepts clients on the listening socket, caps their number in all and per
// client address (an IPv6 /64 counting as one), those still in their TLS
// handshake included, and hands each to a ClientConnection. Methods run on
// this server's worker pool; large requests are parsed and run in a lane of
// their own.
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
        // Balancers whose connections start with a PROXY header naming the client.
        QList<QPair<QHostAddress, int>> trustedProxies;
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
    void acceptPending();
    void admit(QTcpSocket *socket, const QHostAddress &client);
    void finishHandshake(TlsHandshake *handshake, bool encrypted);
    void serve(QTcpSocket *socket, const QHostAddress &client, const QString &group);
    void refuse(QTcpSocket *socket, const QHostAddress &client, const QString &text);
    void release(ClientConnection *connection);
    void uncount(const QString &group);

    ServerMethods &m_methods;
    Limits m_limits;
    QThreadPool m_pool;
    QThreadPool m_largePool; // requests too large to parse on the sockets' thread
    BufferBudget m_budget;
    OutputBudget m_output;
    LargeReadTurns m_largeReads;
    LargeBuffers m_largeBuffers;
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<ClientListener> m_listener;
    QHash<ClientConnection *, QString> m_connections; // with the client's address group
    QHash<TlsHandshake *, QString> m_handshakes;      // the same, still in their handshake
    QHash<QString, int> m_connectionsFrom;            // both, by address group
};
