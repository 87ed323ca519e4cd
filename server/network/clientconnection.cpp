#include "clientconnection.h"

#include "bufferbudget.h"
#include "largebuffers.h"
#include "largereadturns.h"
#include "outputbudget.h"
#include "serverlog.h"
#include "servermethods.h"

#include <QSslSocket>
#include <QThreadPool>
#include <sodium.h>

namespace {
constexpr qint64 kReadChunkBytes = 64 * 1024;
}

ClientConnection::ClientConnection(QTcpSocket *socket, const QHostAddress &clientAddress,
                                   ServerMethods &methods, WorkerPools pools,
                                   ConnectionBudgets budgets, ConnectionLimits limits,
                                   QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_methods(methods)
    , m_pools(pools)
    , m_budget(budgets.input)
    , m_output(budgets.output)
    , m_largeReads(budgets.largeReads)
    , m_largeBuffers(budgets.largeBuffers)
    , m_limits(limits)
    , m_clientAddress(clientAddress.toString())
    , m_dispatcher(clientAddress)
    , m_encoder(&budgets.largeBuffers)
{
    m_socket->setParent(this);
    // What the client has sent beyond this waits in the kernel, where the
    // client's own window holds it back.
    m_socket->setReadBufferSize(kReadChunkBytes);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_limits.idleTimeoutSeconds * 1000);
    connect(&m_idleTimer, &QTimer::timeout, this, &ClientConnection::onIdle);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readIncoming);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &ClientConnection::onBytesWritten);
    connect(&m_output, &OutputBudget::roomFreed, this, &ClientConnection::serveQueue);
    m_idleTimer.start();
    if (m_socket->bytesAvailable() > 0)
        readIncoming();
}

void ClientConnection::shutdown()
{
    m_closing = true;
    m_abandoned = true;
    m_queue.clear();
    dropInput();
    m_socket->abort();
    settleUnsent();
}

void ClientConnection::readIncoming()
{
    if (m_closing || m_inputEnded)
        return;
    m_inputHeld = false;
    while (!m_inputEnded && takeFrame()) {
    }
    // A turn lasts one read of what the socket holds, at most a chunk: the
    // connection asks again with its next bytes.
    releaseReadTurn();
    serveQueue();
}

bool ClientConnection::queueFull() const
{
    return m_queue.size() >= kMaxQueuedRequests || m_queuedBytes >= kMaxQueuedBytes;
}

bool ClientConnection::heldBack() const
{
    return m_unsent > m_limits.maxUnsentBytes;
}

// A request that nothing waits before is read in whole, however large.
bool ClientConnection::readAheadFull() const
{
    return (m_busy || !m_queue.isEmpty()) &&
           m_queuedBytes + m_reader.bufferedBytes() >= kMaxQueuedBytes;
}

// Frames beyond the queue's limits, and all frames while the client leaves
// its replies unread, stay in the socket: the client is not read from until
// it has been answered.
bool ClientConnection::readingHeld() const
{
    return heldBack() || queueFull() || readAheadFull() || m_awaitingTurn;
}

bool ClientConnection::takeFrame()
{
    if (heldBack() || queueFull()) {
        m_inputHeld = true;
        return false;
    }
    QByteArray json;
    for (;;) {
        const FrameReader::Status status = m_reader.nextText(&json);
        settleBudget();
        switch (status) {
        case FrameReader::Status::Frame:
            // A whole request, not a byte, counts as activity; but not from a
            // client that leaves its replies unread.
            if (m_unsent == 0)
                m_idleTimer.start();
            queueRequest(std::move(json));
            return true;
        case FrameReader::Status::Error:
            endInput(m_reader.errorText());
            return false;
        case FrameReader::Status::NeedMore:
            if (readAheadFull()) {
                m_inputHeld = true;
                return false;
            }
            if (!takeReadTurn())
                return false;
            if (!readChunk())
                return false;
        }
    }
}

void ClientConnection::queueRequest(QByteArray json)
{
    const qsizetype frameBytes = kFrameHeaderBytes + json.size();
    m_queuedBytes += frameBytes;
    if (json.size() > kMaxParsedInPlaceBytes) {
        m_queue.enqueue(Request{{}, std::move(json), frameBytes});
        return;
    }
    QString error;
    std::optional<QJsonObject> message = FrameReader::parse(json, &error);
    if (message) {
        if (const std::optional<QString> problem = RequestDispatcher::idProblem(*message))
            error = *problem;
    }
    if (!error.isEmpty()) {
        m_queuedBytes -= frameBytes;
        endInput(error);
        return;
    }
    m_queue.enqueue(Request{std::move(*message), {}, frameBytes});
}

// The stream cannot go on: what came before is answered, then this error,
// and the connection closes.
void ClientConnection::endInput(const QString &text)
{
    m_inputEnded = true;
    m_queue.enqueue(BrokenStream{text});
}

bool ClientConnection::readChunk()
{
    if (m_socket->bytesAvailable() <= 0)
        return false;
    // A large frame is read to its end and no further, so that it fits the
    // buffer made for it.
    const qsizetype frameBytes = m_reader.pendingFrameBytes();
    const qint64 wanted =
        frameBytes > kMaxParsedInPlaceBytes
            ? std::min(kReadChunkBytes, kFrameHeaderBytes + frameBytes - m_reader.bufferedBytes())
            : kReadChunkBytes;
    // No more than has come: the read allocates what it is asked for, and
    // a block of a chunk's size is mapped apart and unmapped again with
    // every small request.
    const QByteArray chunk = m_socket->read(std::min(wanted, m_socket->bytesAvailable()));
    const qint64 held = m_reader.bufferedBytes() + chunk.size();
    if (!m_budget.change(m_charged, held)) {
        endInput(QStringLiteral("the server holds too many unfinished requests; try again later"));
        return false;
    }
    m_charged = held;
    m_reader.append(chunk);
    return true;
}

// The bytes of a large request are read in turns; a small one's at once.
// Without a turn the connection waits in line, its bytes in the socket.
bool ClientConnection::takeReadTurn()
{
    const qsizetype frameBytes = m_reader.pendingFrameBytes();
    if (frameBytes <= kMaxParsedInPlaceBytes)
        return true;
    if (m_largeReads.take(this, [this] {
            m_awaitingTurn = false;
            readIncoming();
        })) {
        if (m_reader.capacity() < kFrameHeaderBytes + frameBytes)
            m_reader.useStorage(m_largeBuffers.take(kFrameHeaderBytes + frameBytes));
        return true;
    }
    m_awaitingTurn = true;
    m_inputHeld = true;
    return false;
}

void ClientConnection::releaseReadTurn()
{
    if (m_largeReads.holds(this))
        m_largeReads.release(this);
}

// Nothing more is read: what the reader holds is dropped, and so is the
// connection's turn or place in line.
void ClientConnection::dropInput()
{
    m_reader = FrameReader();
    settleBudget();
    m_largeReads.release(this);
    m_awaitingTurn = false;
}

// Hands back what the reader no longer holds.
void ClientConnection::settleBudget()
{
    m_budget.change(m_charged, m_reader.bufferedBytes());
    m_charged = m_reader.bufferedBytes();
}

// What the socket has not yet passed on, also what waits to be encrypted.
void ClientConnection::settleUnsent()
{
    qint64 unsent = m_socket->bytesToWrite();
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        unsent += tls->encryptedBytesToWrite();
    m_output.change(m_unsent, unsent);
    m_unsent = unsent;
    keepSentBuffers();
}

void ClientConnection::onBytesWritten()
{
    const bool wasHeld = heldBack();
    settleUnsent();
    m_idleTimer.start(); // the client takes its replies in
    if (wasHeld && !heldBack())
        serveQueue();
}

void ClientConnection::serveQueue()
{
    while (!m_busy && !m_closing && !m_queue.isEmpty() && !heldBack() && !m_output.full()) {
        Pending next = m_queue.dequeue();
        if (const auto *broken = std::get_if<BrokenStream>(&next)) {
            closeAfterError(broken->text);
            return;
        }
        Request &request = std::get<Request>(next);
        m_queuedBytes -= request.frameBytes;
        if (!request.unparsed.isEmpty())
            startOnWorker(m_pools.large, [this, json = std::move(request.unparsed)]() mutable {
                Outcome outcome = answerUnparsed(json);
                m_largeBuffers.give(std::move(json));
                return outcome;
            });
        else
            serve(m_dispatcher.handle(request.message));
    }
    if (m_inputHeld && !m_closing && !readingHeld()) {
        m_inputHeld = false;
        QMetaObject::invokeMethod(this, &ClientConnection::readIncoming, Qt::QueuedConnection);
    }
}

void ClientConnection::serve(RequestDispatcher::Step step)
{
    if (!step.call && !step.logout) {
        send(step.reply);
        return;
    }
    startOnWorker(m_pools.calls, [this, step = std::move(step)]() mutable {
        return Outcome{answer(std::move(step))};
    });
}

// The connection is busy until the work is done: nothing else of it runs
// meanwhile, and it is not deleted.
void ClientConnection::startOnWorker(QThreadPool &pool, std::function<Outcome()> work)
{
    m_busy = true;
    pool.start([this, work = std::move(work)] {
        Outcome outcome = work();
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)] { finishCall(outcome); },
            Qt::QueuedConnection);
    });
}

// In the large lane: what a small request gets on the socket's thread. A
// text past its method's ceiling is refused without being decoded.
ClientConnection::Outcome ClientConnection::answerUnparsed(const QByteArray &json)
{
    if (const std::optional<RequestSkim::Result> skim = RequestSkim::read(json)) {
        if (std::optional<RequestDispatcher::Step> step = m_dispatcher.overlongCall(*skim))
            return answer(std::move(*step));
    }
    QString error;
    const std::optional<QJsonObject> message = FrameReader::parse(json, &error);
    if (!message)
        return BrokenStream{error};
    if (const std::optional<QString> problem = RequestDispatcher::idProblem(*message))
        return BrokenStream{*problem};
    RequestDispatcher::Step step = m_dispatcher.handle(*message);
    return answer(std::move(step));
}

// On a worker: runs the call or logout, if any, and encodes the answer;
// encoding a large table takes time too, so its frames are handed over one
// by one as they are written.
QByteArray ClientConnection::answer(RequestDispatcher::Step step)
{
    if (step.call) {
        m_methods.execute(*step.call);
        m_encoder.encode(step.id, *step.call,
                         [this](QByteArray frame) { return handOver(std::move(frame)); });
        return {};
    }
    if (step.logout) {
        const std::optional<QString> failure = m_methods.endSession(*step.logout);
        return encodeFrame(failure ? RequestDispatcher::errorReply(step.id, *failure) : step.reply);
    }
    return encodeFrame(step.reply);
}

// From a worker: the frame goes to the socket's thread, ahead of the call's
// end; false once the client is gone, so that the rest is not written.
bool ClientConnection::handOver(QByteArray frame)
{
    if (m_abandoned)
        return false;
    QMetaObject::invokeMethod(
        this, [this, frame = std::move(frame)] { writeReply(frame); }, Qt::QueuedConnection);
    return true;
}

void ClientConnection::finishCall(const Outcome &outcome)
{
    m_busy = false;
    if (m_closing) {
        onDisconnected();
        return;
    }
    if (const auto *broken = std::get_if<BrokenStream>(&outcome)) {
        closeAfterError(broken->text);
        return;
    }
    const QByteArray &frames = std::get<QByteArray>(outcome);
    if (!frames.isEmpty())
        writeReply(frames);
    serveQueue();
}

void ClientConnection::writeReply(const QByteArray &frames)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState && !m_closing)
        m_socket->write(frames);
    if (frames.capacity() >= LargeBuffers::kSmallestKeptBytes)
        m_sentFrames.enqueue(frames);
    settleUnsent();
}

// A long frame's buffer goes back to be written again once the socket has
// let it go; wiped, since it held opened texts.
void ClientConnection::keepSentBuffers()
{
    while (!m_sentFrames.isEmpty() && m_sentFrames.constFirst().isDetached()) {
        QByteArray buffer = m_sentFrames.dequeue();
        sodium_memzero(buffer.data(), size_t(buffer.size()));
        m_largeBuffers.give(std::move(buffer));
    }
}

void ClientConnection::send(const QJsonObject &reply)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(encodeFrame(reply));
    settleUnsent();
}

void ClientConnection::closeAfterError(const QString &text)
{
    send(RequestDispatcher::errorReply(QJsonValue(QJsonValue::Undefined), text));
    m_closing = true;
    m_queue.clear();
    m_queuedBytes = 0;
    dropInput();
    m_socket->disconnectFromHost();
}

// A client that sends without reading would never see a last message: it
// is cut off, and what waited for it is dropped.
void ClientConnection::dropUnreadClient()
{
    ServerLog::line(QStringLiteral("closed the connection of %1: %2 bytes of replies went unread "
                                   "for %3 s")
                        .arg(m_clientAddress)
                        .arg(m_unsent)
                        .arg(m_limits.idleTimeoutSeconds));
    m_closing = true;
    m_queue.clear();
    m_queuedBytes = 0;
    dropInput();
    m_socket->abort();
    settleUnsent();
    onDisconnected();
}

void ClientConnection::onIdle()
{
    if (m_busy) {
        m_idleTimer.start();
        return;
    }
    if (m_unsent > 0) {
        dropUnreadClient();
        return;
    }
    closeAfterError(m_reader.bufferedBytes() > 0
                        ? QStringLiteral("connection closed: a request did not arrive in full "
                                         "within %1 s")
                              .arg(m_limits.idleTimeoutSeconds)
                        : QStringLiteral("connection closed after %1 s without a request")
                              .arg(m_limits.idleTimeoutSeconds));
}

void ClientConnection::onDisconnected()
{
    m_closing = true;
    m_abandoned = true;
    m_idleTimer.stop();
    dropInput();
    m_output.change(m_unsent, 0); // nothing more goes out
    m_unsent = 0;
    keepSentBuffers();
    m_sentFrames.clear();
    if (m_busy || m_finished)
        return;
    m_finished = true;
    emit finished(this);
}
