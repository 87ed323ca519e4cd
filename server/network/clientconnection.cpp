#include "clientconnection.h"

#include "bufferbudget.h"
#include "outputbudget.h"
#include "serverlog.h"
#include "servermethods.h"

#include <QSslSocket>
#include <QThreadPool>

namespace {
constexpr qint64 kReadChunkBytes = 64 * 1024;
}

ClientConnection::ClientConnection(QTcpSocket *socket, const QHostAddress &clientAddress,
                                   ServerMethods &methods, QThreadPool &pool,
                                   ConnectionBudgets budgets, ConnectionLimits limits,
                                   QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_methods(methods)
    , m_pool(pool)
    , m_budget(budgets.input)
    , m_output(budgets.output)
    , m_limits(limits)
    , m_clientAddress(clientAddress.toString())
    , m_dispatcher(clientAddress)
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
    connect(&m_output, &OutputBudget::roomFreed, this, &ClientConnection::resume);
    m_idleTimer.start();
    if (m_socket->bytesAvailable() > 0)
        readIncoming();
}

void ClientConnection::shutdown()
{
    m_closing = true;
    m_queue.clear();
    m_reader = FrameReader();
    settleBudget();
    m_socket->abort();
    settleUnsent();
}

void ClientConnection::readIncoming()
{
    if (m_closing || m_overBudget)
        return;
    // Frames beyond the queue's limit, and all frames while the client
    // leaves its replies unread, stay in the socket: the client is not read
    // from until it has been answered.
    if (heldBack()) {
        m_inputHeld = true;
        return;
    }
    while (!m_reader.failed() && takeFrame()) {
        if (queueFull()) {
            m_inputHeld = true;
            break;
        }
    }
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

bool ClientConnection::takeFrame()
{
    QJsonObject message;
    for (;;) {
        const qsizetype before = m_reader.bufferedBytes();
        const FrameReader::Status status = m_reader.next(&message);
        settleBudget();
        switch (status) {
        case FrameReader::Status::Frame:
            if (const std::optional<QString> problem = RequestDispatcher::idProblem(message)) {
                m_queue.enqueue(BrokenStream{*problem});
                return false;
            }
            // A whole request, not a byte, counts as activity; but not from a
            // client that leaves its replies unread.
            if (m_unsent == 0)
                m_idleTimer.start();
            m_queue.enqueue(Request{message, before - m_reader.bufferedBytes()});
            m_queuedBytes += before - m_reader.bufferedBytes();
            return true;
        case FrameReader::Status::Error:
            m_queue.enqueue(BrokenStream{m_reader.errorText()});
            return false;
        case FrameReader::Status::NeedMore:
            if (!readChunk())
                return false;
        }
    }
}

bool ClientConnection::readChunk()
{
    if (m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray chunk = m_socket->read(kReadChunkBytes);
    const qint64 held = m_reader.bufferedBytes() + chunk.size();
    if (!m_budget.change(m_charged, held)) {
        m_overBudget = true;
        m_queue.enqueue(BrokenStream{
            QStringLiteral("the server holds too many unfinished requests; try again later")});
        return false;
    }
    m_charged = held;
    m_reader.append(chunk);
    return true;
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
}

void ClientConnection::onBytesWritten()
{
    const bool wasHeld = heldBack();
    settleUnsent();
    m_idleTimer.start(); // the client takes its replies in
    if (wasHeld && !heldBack())
        resume();
}

void ClientConnection::resume()
{
    if (m_closing)
        return;
    serveQueue();
    if (m_inputHeld && !heldBack() && !queueFull()) {
        m_inputHeld = false;
        QMetaObject::invokeMethod(this, &ClientConnection::readIncoming, Qt::QueuedConnection);
    }
}

void ClientConnection::serveQueue()
{
    while (!m_busy && !m_closing && !m_queue.isEmpty() && !heldBack() && !m_output.full()) {
        const Pending next = m_queue.dequeue();
        if (const auto *broken = std::get_if<BrokenStream>(&next)) {
            closeAfterError(broken->text);
            return;
        }
        const Request &request = std::get<Request>(next);
        m_queuedBytes -= request.frameBytes;
        RequestDispatcher::Step step = m_dispatcher.handle(request.message);
        if (step.call)
            startCall(std::move(*step.call), step.id);
        else if (step.logout)
            startLogout(*step.logout, step.reply, step.id);
        else
            send(step.reply);
    }
    if (m_inputHeld && !heldBack() && !queueFull()) {
        m_inputHeld = false;
        QMetaObject::invokeMethod(this, &ClientConnection::readIncoming, Qt::QueuedConnection);
    }
}

void ClientConnection::startCall(MethodCall call, const QJsonValue &id)
{
    m_busy = true;
    m_pool.start([this, call = std::move(call), id]() mutable {
        m_methods.execute(call);
        // Encoding a large table takes time too: it is done here, not on the
        // thread that serves every socket.
        QByteArray frame = m_encoder.encode(id, call);
        // This object outlives the call: it is not deleted while busy.
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)] { finishCall(frame); }, Qt::QueuedConnection);
    });
}

void ClientConnection::startLogout(const QString &token, const QJsonObject &reply,
                                   const QJsonValue &id)
{
    m_busy = true;
    m_pool.start([this, token, reply, id] {
        const std::optional<QString> failure = m_methods.endSession(token);
        QByteArray frame =
            encodeFrame(failure ? RequestDispatcher::errorReply(id, *failure) : reply);
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)] { finishCall(frame); }, Qt::QueuedConnection);
    });
}

void ClientConnection::finishCall(const QByteArray &replyFrame)
{
    m_busy = false;
    if (m_closing) {
        onDisconnected();
        return;
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(replyFrame);
    settleUnsent();
    serveQueue();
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
    m_reader = FrameReader();
    settleBudget();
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
    m_reader = FrameReader();
    settleBudget();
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
    m_idleTimer.stop();
    m_reader = FrameReader();
    settleBudget();
    m_output.change(m_unsent, 0); // nothing more goes out
    m_unsent = 0;
    if (m_busy || m_finished)
        return;
    m_finished = true;
    emit finished(this);
}
