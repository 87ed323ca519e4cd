#pragma once

#include "framecodec.h"
#include "replyencoder.h"
#include "requestdispatcher.h"

#include <QObject>
#include <QQueue>
#include <QTimer>
#include <variant>

class BufferBudget;
class QHostAddress;
class OutputBudget;
class QTcpSocket;
class QThreadPool;
class ServerMethods;

struct ConnectionLimits
{
    int idleTimeoutSeconds = 300;
    // Replies written and not yet taken by the client, beyond which it is
    // not read from until they drain.
    qint64 maxUnsentBytes = 4LL * 1024 * 1024;
};

// The shared budgets every connection charges what it holds to.
struct ConnectionBudgets
{
    BufferBudget &input;  // unfinished requests
    OutputBudget &output; // unsent replies
};

// One client: cuts frames from its socket, answers them in order, and runs
// at most one method at a time on the worker pool so that a slow call never
// holds up other connections. The idle timeout starts at connect and again
// with each whole request that finds every earlier reply sent, and with each
// reply the client takes in: a request that trickles in is cut off like
// silence, and so is a client that sends but does not read. What an
// unfinished request holds, and what its replies wait in, is charged to the
// shared budgets. Emits finished() once it is closed and idle.
class ClientConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxQueuedRequests = 64;
    // Requests already cut out and waiting; one larger request may wait alone.
    static constexpr qsizetype kMaxQueuedBytes = 64 * 1024;

    ClientConnection(QTcpSocket *socket, const QHostAddress &clientAddress, ServerMethods &methods,
                     QThreadPool &pool, ConnectionBudgets budgets, ConnectionLimits limits,
                     QObject *parent = nullptr);

    void shutdown();

signals:
    void finished(ClientConnection *connection);

private:
    struct BrokenStream
    {
        QString text;
    };
    struct Request
    {
        QJsonObject message;
        qsizetype frameBytes = 0;
    };
    using Pending = std::variant<Request, BrokenStream>;

    void readIncoming();
    bool takeFrame();
    bool readChunk();
    void settleBudget();
    void settleUnsent();
    bool heldBack() const;
    bool queueFull() const;
    void resume();
    void onBytesWritten();
    void serveQueue();
    void startCall(MethodCall call, const QJsonValue &id);
    void startLogout(const QString &token, const QJsonObject &reply, const QJsonValue &id);
    void finishCall(const QByteArray &replyFrame);
    void send(const QJsonObject &reply);
    void closeAfterError(const QString &text);
    void dropUnreadClient();
    void onIdle();
    void onDisconnected();

    QTcpSocket *m_socket;
    ServerMethods &m_methods;
    QThreadPool &m_pool;
    BufferBudget &m_budget;
    OutputBudget &m_output;
    ConnectionLimits m_limits;
    QString m_clientAddress;
    qint64 m_charged = 0; // bytes of m_reader as last charged to m_budget
    qint64 m_unsent = 0;  // bytes of replies as last charged to m_output
    qsizetype m_queuedBytes = 0;
    RequestDispatcher m_dispatcher;
    ReplyEncoder m_encoder; // used by one call at a time, on its worker thread
    FrameReader m_reader;
    QQueue<Pending> m_queue;
    QTimer m_idleTimer;
    bool m_busy = false;
    bool m_inputHeld = false; // frames left unread while the queue was full
    bool m_closing = false;
    bool m_overBudget = false; // closes once the calls before it are answered
    bool m_finished = false;
};
