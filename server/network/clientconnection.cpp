#include "clientconnection.h"

#include "bufferbudget.h"
#include "servermethods.h"

#include <QTcpSocket>
#include <QThreadPool>

namespace {
constexpr qint64 kReadChunkBytes = 64 * 1024;
}

ClientConnection::ClientConnection(QTcpSocket *socket, ServerMethods &methods, QThreadPool &pool,
                                   BufferBudget &budget, int idleTimeoutSeconds, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_methods(methods)
    , m_pool(pool)
    , m_budget(budget)
    , m_dispatcher(socket->peerAddress().toString())
    , m_idleTimeoutSeconds(idleTimeoutSeconds)
{
    m_socket->setParent(this);
    // What the client has sent beyond this waits in the kernel, where the
    // client's own window holds it back.
    m_socket->setReadBufferSize(kReadChunkBytes);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeoutSeconds * 1000);
    connect(&m_idleTimer, &QTimer::timeout, this, &ClientConnection::onIdle);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readIncoming);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::onDisconnected);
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
}

void ClientConnection::readIncoming()
{
    if (m_closing || m_overBudget)
        return;
    // Frames beyond the queue's limit stay in the socket: the client is not
    // read from until it has been answered.
    while (!m_reader.failed() && takeFrame()) {
        if (m_queue.size() >= kMaxQueuedRequests) {
            m_inputHeld = true;
            break;
        }
    }
    serveQueue();
}

bool ClientConnection::takeFrame()
{
    QJsonObject message;
    for (;;) {
        const FrameReader::Status status = m_reader.next(&message);
        settleBudget();
        switch (status) {
        case FrameReader::Status::Frame:
            m_idleTimer.start(); // a whole request, not a byte, counts as activity
            m_queue.enqueue(message);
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

void ClientConnection::serveQueue()
{
    while (!m_busy && !m_closing && !m_queue.isEmpty()) {
        const Pending next = m_queue.dequeue();
        if (const auto *broken = std::get_if<BrokenStream>(&next)) {
            closeAfterError(broken->text);
            return;
        }
        RequestDispatcher::Step step = m_dispatcher.handle(std::get<QJsonObject>(next));
        if (step.call)
            startCall(std::move(*step.call), step.id);
        else if (step.logout)
            startLogout(*step.logout, step.reply, step.id);
        else
            send(step.reply);
    }
    if (m_inputHeld && m_queue.size() < kMaxQueuedRequests) {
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
    m_idleTimer.start();
    serveQueue();
}

void ClientConnection::send(const QJsonObject &reply)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(encodeFrame(reply));
}

void ClientConnection::closeAfterError(const QString &text)
{
    send(RequestDispatcher::errorReply(QJsonValue(QJsonValue::Undefined), text));
    m_closing = true;
    m_queue.clear();
    m_reader = FrameReader();
    settleBudget();
    m_socket->disconnectFromHost();
}

void ClientConnection::onIdle()
{
    if (m_busy) {
        m_idleTimer.start();
        return;
    }
    closeAfterError(m_reader.bufferedBytes() > 0
                        ? QStringLiteral("connection closed: a request did not arrive in full "
                                         "within %1 s")
                              .arg(m_idleTimeoutSeconds)
                        : QStringLiteral("connection closed after %1 s without a request")
                              .arg(m_idleTimeoutSeconds));
}

void ClientConnection::onDisconnected()
{
    m_closing = true;
    m_idleTimer.stop();
    m_reader = FrameReader();
    settleBudget();
    if (m_busy || m_finished)
        return;
    m_finished = true;
    emit finished(this);
}
