#pragma once

#include "framecodec.h"
#include "replyencoder.h"
#include "requestdispatcher.h"

#include <QObject>
#include <QQueue>
#include <QTimer>
#include <variant>

class BufferBudget;
class QTcpSocket;
class QThreadPool;
class ServerMethods;

// One client: cuts frames from its socket, answers them in order, and runs
// at most one method at a time on the worker pool so that a slow call never
// holds up other connections. The idle timeout runs from one whole request
// to the next, so a request that trickles in is cut off like silence; what
// an unfinished request holds is charged to the shared budget. Emits
// finished() once it is closed and idle.
class ClientConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxQueuedRequests = 64;

    ClientConnection(QTcpSocket *socket, ServerMethods &methods, QThreadPool &pool,
                     BufferBudget &budget, int idleTimeoutSeconds, QObject *parent = nullptr);

    void shutdown();

signals:
    void finished(ClientConnection *connection);

private:
    struct BrokenStream
    {
        QString text;
    };
    using Pending = std::variant<QJsonObject, BrokenStream>;

    void readIncoming();
    bool takeFrame();
    bool readChunk();
    void settleBudget();
    void serveQueue();
    void startCall(MethodCall call, const QJsonValue &id);
    void startLogout(const QString &token, const QJsonObject &reply, const QJsonValue &id);
    void finishCall(const QByteArray &replyFrame);
    void send(const QJsonObject &reply);
    void closeAfterError(const QString &text);
    void onIdle();
    void onDisconnected();

    QTcpSocket *m_socket;
    ServerMethods &m_methods;
    QThreadPool &m_pool;
    BufferBudget &m_budget;
    qint64 m_charged = 0; // bytes of m_reader as last charged to m_budget
    RequestDispatcher m_dispatcher;
    ReplyEncoder m_encoder; // used by one call at a time, on its worker thread
    FrameReader m_reader;
    QQueue<Pending> m_queue;
    QTimer m_idleTimer;
    int m_idleTimeoutSeconds;
    bool m_busy = false;
    bool m_inputHeld = false; // frames left unread while the queue was full
    bool m_closing = false;
    bool m_overBudget = false; // closes once the calls before it are answered
    bool m_finished = false;
};
