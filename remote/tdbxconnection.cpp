/*
 * Carries requests to the server as numbered frames over one socket and matches the replies by
 * number. Connect opens the socket, with or without TLS, under a single deadline. After that a
 * call goes out through send, queue and writeQueued and comes back through receive, readReply and
 * readFrame. Ids rise by one per request, which lets readReply tell an outdated answer from one
 * that should not have come yet. A transport or framing failure noticed by a blocking call ends in
 * breakWith, which clears m_open, the flag the other calls test first.
 */
#include "tdbxconnection.h"

#include "protocol.h"
#include "tdbxcommand.h"
#include "tdbxerror.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// What the socket reads ahead of the frame being taken in: a large reply's
// later frames wait in the system's buffers (and the server's), not in ours.
constexpr qint64 kReadAheadBytes = 256 * 1024;

int remainingMs(const QDeadlineTimer &deadline)
{
    // An expired deadline gives 0, so the wait only looks. The socket's wait functions take -1 as
    // "no limit"; the clamp keeps negative numbers away from them.
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

QString peerOf(const TDBXConnectionOptions &options)
{
    return QStringLiteral("%1:%2").arg(options.host).arg(options.port);
}

QString reasonsOf(const QList<QSslError> &errors)
{
    // Several certificates of a chain can fail for the same reason, so repeats are dropped: A, B,
    // A becomes "A; B".
    QStringList reasons;
    for (const QSslError &error : errors)
        if (!reasons.contains(error.errorString()))
            reasons.append(error.errorString());
    return reasons.join(QLatin1StringView("; "));
}

} // namespace

std::shared_ptr<TDBXConnection> TDBXConnection::Connect(const TDBXConnectionOptions &options,
                                                        std::shared_ptr<QString> sessionToken)
{
    // Both stages draw on this one deadline: with a limit of 10 s, a TCP connect that took 4 s
    // leaves the handshake 6 s.
    const QDeadlineTimer deadline(options.connectTimeout);
    std::unique_ptr<QTcpSocket> socket = CreateSocket(options);
    socket->connectToHost(options.host, options.port);
    if (!socket->waitForConnected(remainingMs(deadline))) {
        if (socket->error() == QAbstractSocket::SocketTimeoutError)
            throw TDBXError::TimedOut(peerOf(options), options.connectTimeout);
        throw TDBXError(QStringLiteral("Connection to %1 failed: %2")
                            .arg(peerOf(options), socket->errorString()));
    }
    // The socket's dynamic type tells whether TLS was asked for. The handshake runs before the
    // connection object exists, so no request can go out ahead of it.
    if (auto *tls = qobject_cast<QSslSocket *>(socket.get()))
        startTls(*tls, options, deadline);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(kReadAheadBytes);
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because CreateCommand hands out weak_from_this().
    return std::shared_ptr<TDBXConnection>(
        new TDBXConnection(options, std::move(sessionToken), std::move(socket)));
}

TDBXConnection::TDBXConnection(const TDBXConnectionOptions &options,
                               std::shared_ptr<QString> sessionToken,
                               std::unique_ptr<QTcpSocket> socket)
    : m_options(options)
    , m_session(std::move(sessionToken))
    , m_socket(std::move(socket))
{
}

TDBXConnection::~TDBXConnection()
{
    // Closes at once without waiting for unsent bytes, so a posted request still in the socket's
    // buffer is dropped.
    m_socket->abort();
}

std::unique_ptr<QTcpSocket> TDBXConnection::CreateSocket(const TDBXConnectionOptions &options)
{
    if (!options.tls)
        return std::make_unique<QTcpSocket>();
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(*options.tls);
    socket->setPeerVerifyName(options.host);
    return socket;
}

void TDBXConnection::startTls(QSslSocket &socket, const TDBXConnectionOptions &options,
                              const QDeadlineTimer &deadline)
{
    socket.startClientEncryption();
    if (socket.waitForEncrypted(remainingMs(deadline)))
        return;
    // A certificate that fails verification aborts the handshake; it is never
    // accepted with its errors ignored.
    const QList<QSslError> rejected = socket.sslHandshakeErrors();
    // Checked before the timeout and the general failure, so that a refused certificate is
    // reported with its reasons even if the deadline has run out meanwhile.
    if (!rejected.isEmpty())
        throw TDBXError(QStringLiteral("TLS certificate of %1 was not accepted: %2")
                            .arg(peerOf(options), reasonsOf(rejected)));
    if (deadline.hasExpired() || socket.error() == QAbstractSocket::SocketTimeoutError)
        throw TDBXError::TimedOut(peerOf(options), options.connectTimeout);
    throw TDBXError(QStringLiteral("TLS handshake with %1 failed: %2")
                        .arg(peerOf(options), socket.errorString()));
}

std::unique_ptr<TDBXCommand> TDBXConnection::CreateCommand()
{
    // m_open tells only what has been noticed so far; a close by the server may first show when
    // the command sends something.
    if (!m_open)
        throw TDBXError::ConnectionClosed(Peer());
    return std::make_unique<TDBXCommand>(weak_from_this());
}

QString TDBXConnection::Peer() const
{
    return peerOf(m_options);
}

QJsonObject TDBXConnection::Request(QJsonObject request)
{
    return Request(std::move(request), m_options.callTimeout);
}

QJsonObject TDBXConnection::Request(QJsonObject request, std::chrono::milliseconds timeout)
{
    // Sending and waiting share this limit, whereas Send and Receive each start a fresh one, so
    // time spent between those two halves is not counted.
    const QDeadlineTimer deadline(timeout);
    const qint64 id = send(std::move(request), deadline);
    return receive(id, deadline).object();
}

ReplyFrame TDBXConnection::RequestFrame(QJsonObject request)
{
    const QDeadlineTimer deadline(m_options.callTimeout);
    const qint64 id = send(std::move(request), deadline);
    return receive(id, deadline);
}

qint64 TDBXConnection::Send(QJsonObject request)
{
    return send(std::move(request), QDeadlineTimer(m_options.callTimeout));
}

ReplyFrame TDBXConnection::Receive(qint64 id)
{
    return receive(id, QDeadlineTimer(m_options.callTimeout));
}

qint64 TDBXConnection::send(QJsonObject request, const QDeadlineTimer &deadline)
{
    if (!m_open)
        throw TDBXError::ConnectionClosed(Peer());
    if (request.value(QLatin1StringView(Wire::kOp)).toString() ==
        QLatin1StringView(Wire::kOpPrepare))
        ++m_prepareCount;
    // The request is only buffered here; writeQueued then blocks until the socket has passed on
    // all its bytes.
    const qint64 id = queue(std::move(request));
    writeQueued(deadline);
    return id;
}

ReplyFrame TDBXConnection::receive(qint64 id, const QDeadlineTimer &deadline)
{
    if (!m_open)
        throw TDBXError::ConnectionClosed(Peer());
    // NextPart compares later frames with this id, so it must name the request whose reply is
    // being read, not the one sent last.
    m_lastRequestId = id;
    ReplyFrame reply = readReply(id, deadline);
    // The token is taken before the error is raised, so a refusal that also brings a new session
    // still updates it for the owner.
    if (const std::optional<QString> session = reply.session())
        *m_session = *session;
    if (const std::optional<QString> error = reply.error())
        throw TDBXError(*error, reply.errorCode());
    return reply;
}

bool TDBXConnection::ClosedByPeer()
{
    if (m_open && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0); // takes in a close that has arrived; never waits
    // Data that arrived instead of a close leaves the state connected and stays in the socket for
    // the next read. Once false, m_open is not set back.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_open = false;
    return !m_open;
}

ReplyFrame TDBXConnection::NextPart()
{
    if (!m_open)
        throw TDBXError::ConnectionClosed(Peer());
    const QDeadlineTimer deadline(m_options.callTimeout);
    ReplyFrame part = readFrame(deadline);
    const std::optional<QString> error = part.error();
    // A part without an id also counts as a mismatch. An error breaks the connection here, unlike
    // in receive, because the reply has already been taken in partly.
    if (part.id() != m_lastRequestId || error)
        breakWith(
            TDBXError(QStringLiteral("The server at %1 broke off its reply to request %2: %3")
                          .arg(Peer())
                          .arg(m_lastRequestId)
                          .arg(error.value_or(QStringLiteral("a frame of another request")))));
    return part;
}

void TDBXConnection::Post(QJsonObject request) noexcept
{
    if (!m_open)
        return;
    try {
        // Posting uses up an id like any other request, which is how readReply later recognises
        // the answer as an older one. Bytes that flush() leaves behind go out with the next
        // request's writeQueued.
        queue(std::move(request));
        m_socket->flush();
    } catch (...) {
        // Nothing waits for this request; a broken transport shows on the next one.
    }
}

qint64 TDBXConnection::queue(QJsonObject request)
{
    const qint64 id = m_nextId++;
    request.insert(QLatin1StringView(Wire::kId), id);
    if (!m_session->isEmpty())
        request.insert(QLatin1StringView(Wire::kSession), *m_session);
    const QByteArray frame = encodeFrame(request);
    // The limit applies to the frame without its header. Throwing before the write keeps the
    // stream intact and the connection usable; the skipped id does no harm, since replies are
    // compared only by order.
    if (frame.size() - kFrameHeaderBytes > kMaxFrameBytes)
        throw TDBXError(QStringLiteral("A request of %1 bytes is over the limit of %2 bytes")
                            .arg(frame.size() - kFrameHeaderBytes)
                            .arg(kMaxFrameBytes));
    m_socket->write(frame);
    return id;
}

void TDBXConnection::writeQueued(const QDeadlineTimer &deadline)
{
    // One wait may write just a part of the buffer, hence the loop. It also covers bytes left over
    // from an earlier Post.
    while (m_socket->bytesToWrite() > 0)
        if (!m_socket->waitForBytesWritten(remainingMs(deadline)))
            failTransport(deadline);
}

ReplyFrame TDBXConnection::readReply(qint64 id, const QDeadlineTimer &deadline)
{
    for (;;) {
        ReplyFrame reply = readFrame(deadline);
        if (!reply.id()) {
            // Only a protocol error comes without an id; the server closes after it.
            const QString error = reply.error().value_or(QString());
            breakWith(TDBXError(
                error.isEmpty()
                    ? QStringLiteral("The server at %1 sent a reply without an id").arg(Peer())
                    : error));
        }
        const qint64 replyNumber = *reply.id();
        // While 6 is awaited, a frame numbered 5 is dropped and the loop reads on, 6 is returned,
        // and 7 breaks the connection. Unread parts of an earlier reply carry its lower number and
        // are dropped the same way.
        if (replyNumber == id)
            return reply;
        if (replyNumber > id)
            breakWith(TDBXError(
                QStringLiteral("The server at %1 answered request %2 while %3 was awaited")
                    .arg(Peer())
                    .arg(replyNumber)
                    .arg(id)));
        // An earlier posted request's answer: nobody waits for it.
    }
}

ReplyFrame TDBXConnection::readFrame(const QDeadlineTimer &deadline)
{
    for (;;) {
        QByteArray json;
        QString error;
        // Text already held by the reader is used first: a single read can bring in more than one
        // frame, and waiting on the socket for one that is already here could time out.
        switch (m_reader.nextText(&json)) {
        case FrameReader::Status::Frame:
            if (std::optional<ReplyFrame> frame = ReplyFrame::read(std::move(json), &error))
                return std::move(*frame);
            breakWith(TDBXError(
                QStringLiteral("The server at %1 sent a bad frame: %2").arg(Peer(), error)));
        case FrameReader::Status::Error:
            breakWith(TDBXError(QStringLiteral("The server at %1 sent a bad frame: %2")
                                    .arg(Peer(), m_reader.errorText())));
        case FrameReader::Status::NeedMore:
            break;
        }
        // Waits only when the socket holds nothing, since waitForReadyRead waits for new data and
        // ignores bytes already there. For the same reason an expired deadline does not discard
        // data that has arrived.
        if (m_socket->bytesAvailable() == 0 &&
            (deadline.hasExpired() || !m_socket->waitForReadyRead(remainingMs(deadline))))
            failTransport(deadline);
        // A reply's later parts stay unread until their turn.
        if (m_reader.readFrom(*m_socket) < 0)
            failTransport(deadline);
    }
}

void TDBXConnection::failTransport(const QDeadlineTimer &deadline)
{
    // The deadline is tested first, so a call that ran out of time is reported as timed out
    // whatever state the socket is in. Each path throws through breakWith, and callers rely on not
    // getting control back.
    if (deadline.hasExpired() || m_socket->error() == QAbstractSocket::SocketTimeoutError)
        breakWith(TDBXError::TimedOut(Peer(), m_options.callTimeout));
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
        m_socket->state() == QAbstractSocket::UnconnectedState)
        breakWith(TDBXError::ClosedByServer(Peer()));
    breakWith(TDBXError(
        QStringLiteral("Connection to %1 failed: %2").arg(Peer(), m_socket->errorString())));
}

void TDBXConnection::breakWith(const TDBXError &error)
{
    // The flag is cleared before the throw, so whoever catches the error already sees IsOpen()
    // false. Aborting discards unread bytes along with unsent ones.
    m_open = false;
    m_socket->abort();
    throw error;
}
