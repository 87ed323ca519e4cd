#pragma once

#include "framecodec.h"
#include "replyencoder.h"
#include "requestdispatcher.h"

#include <QObject>
#include <QQueue>
#include <QTimer>
#include <atomic>
#include <functional>
#include <variant>

class BufferBudget;
class LargeBuffers;
class LargeReadTurns;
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

// Where requests run: calls on the pool, requests too large to parse on the
// socket's thread in a lane of their own, so that small calls never wait
// behind the parsing of large ones.
struct WorkerPools
{
    QThreadPool &calls;
    QThreadPool &large;
};

// The shared budgets every connection charges what it holds to, the turns
// at reading large requests and the buffers they are read into.
struct ConnectionBudgets
{
    BufferBudget &input;        // unfinished requests
    OutputBudget &output;       // unsent replies
    LargeReadTurns &largeReads; // who reads the bytes of a large request now
    LargeBuffers &largeBuffers; // what large requests are read into
};

// One client: cuts frames from its socket, answers them in order, and runs
// at most one method at a time on the worker pool so that a slow call never
// holds up other connections. A large request is read in turns with the
// other connections' large requests, is not read in while one before it
// waits or runs, and is parsed and run in the large lane. The idle timeout
// starts at connect and again with each whole request that finds every
// earlier reply sent, and with each reply the client takes in: a request
// that trickles in is cut off like silence, and so is a client that sends
// but does not read. What an unfinished request holds, and what its replies
// wait in, is charged to the shared budgets. Emits finished() once it is
// closed and idle.
class ClientConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxQueuedRequests = 64;
    // Read ahead of the request being served, an unfinished one included;
    // one larger request is read in alone.
    static constexpr qsizetype kMaxQueuedBytes = 64 * 1024;
    // Parsed where it is cut out; a larger request is parsed on a worker.
    static constexpr qsizetype kMaxParsedInPlaceBytes = 64 * 1024;

    ClientConnection(QTcpSocket *socket, const QHostAddress &clientAddress, ServerMethods &methods,
                     WorkerPools pools, ConnectionBudgets budgets, ConnectionLimits limits,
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
        QByteArray unparsed; // a large request's JSON text instead, parsed on a worker
        qsizetype frameBytes = 0;
    };
    using Pending = std::variant<Request, BrokenStream>;
    // What a worker hands back: the reply's frames not yet handed over, or
    // why the stream is broken.
    using Outcome = std::variant<QByteArray, BrokenStream>;

    void readIncoming();
    bool takeFrame();
    void queueRequest(QByteArray json);
    void endInput(const QString &text);
    bool readChunk();
    bool takeReadTurn();
    void releaseReadTurn();
    void dropInput();
    void settleBudget();
    void settleUnsent();
    bool heldBack() const;
    bool queueFull() const;
    bool readAheadFull() const;
    bool readingHeld() const;
    void onBytesWritten();
    void serveQueue();
    void serve(RequestDispatcher::Step step);
    void startOnWorker(QThreadPool &pool, std::function<Outcome()> work);
    Outcome answerUnparsed(const QByteArray &json);
    QByteArray answer(RequestDispatcher::Step step);
    bool handOver(QByteArray frame);
    void finishCall(const Outcome &outcome);
    void writeReply(const QByteArray &frames);
    void keepSentBuffers();
    void send(const QJsonObject &reply);
    void closeAfterError(const QString &text);
    void dropUnreadClient();
    void onIdle();
    void onDisconnected();

    QTcpSocket *m_socket;
    ServerMethods &m_methods;
    WorkerPools m_pools;
    BufferBudget &m_budget;
    OutputBudget &m_output;
    LargeReadTurns &m_largeReads;
    LargeBuffers &m_largeBuffers;
    ConnectionLimits m_limits;
    QString m_clientAddress;
    qint64 m_charged = 0; // bytes of m_reader as last charged to m_budget
    qint64 m_unsent = 0;  // bytes of replies as last charged to m_output
    qsizetype m_queuedBytes = 0;
    // Used by one request at a time: on this thread, or on the worker of a
    // call or in the large lane.
    RequestDispatcher m_dispatcher;
    ReplyEncoder m_encoder;
    FrameReader m_reader;
    QQueue<Pending> m_queue;
    QQueue<QByteArray> m_sentFrames; // long frames written, given back once sent
    QTimer m_idleTimer;
    bool m_busy = false;
    bool m_inputHeld = false;    // frames left unread until the client is answered
    bool m_awaitingTurn = false; // a large request's bytes left unread until its turn
    bool m_inputEnded = false;   // a broken stream or the budget: nothing more is read
    bool m_closing = false;
    bool m_finished = false;
    // Set on the socket's thread once the client is gone, read by the
    // worker writing its reply.
    std::atomic<bool> m_abandoned = false;
};
