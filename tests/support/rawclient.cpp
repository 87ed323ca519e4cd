/*
 * Speaks the frame protocol over one blocking socket. On the main path, call() has prepareOnce()
 * fetch and cache a method's handle, executeMessage() build the message around it, request() add
 * id and session and send it, readFrame() wait for the answer, and withRemainingRows() join a
 * table split over frames. Received bytes collect in m_reader, so what one read leaves over serves
 * the next. disconnect() clears the state of the connection, but the session token and the id
 * counter outlive it.
 */
#include "rawclient.h"

#include "methodcatalogue.h"
#include "protocol.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>

bool RawClient::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    disconnect();
    m_socket.connectToHost(host, port);
    return m_socket.waitForConnected(timeoutMs);
}

bool RawClient::connectFrom(const QString &localAddress, const QString &host, quint16 port,
                            int timeoutMs)
{
    disconnect();
    // Binding before connecting fixes the source address; the system still chooses the port.
    if (!m_socket.bind(QHostAddress(localAddress)))
        return false;
    m_socket.connectToHost(host, port);
    return m_socket.waitForConnected(timeoutMs);
}

bool RawClient::connectEncrypted(const QString &host, quint16 port,
                                 const QList<QSslCertificate> &trusted, int timeoutMs)
{
    disconnect();
    return encryptTo(host, port, trusted, timeoutMs);
}

bool RawClient::connectEncryptedFrom(const QString &localAddress, const QString &host, quint16 port,
                                     const QList<QSslCertificate> &trusted, int timeoutMs)
{
    disconnect();
    return m_socket.bind(QHostAddress(localAddress)) && encryptTo(host, port, trusted, timeoutMs);
}

bool RawClient::encryptTo(const QString &host, quint16 port, const QList<QSslCertificate> &trusted,
                          int timeoutMs)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default certificate list instead of adding to it, and must be set before the
    // handshake starts.
    configuration.setCaCertificates(trusted);
    m_socket.setSslConfiguration(configuration);
    m_socket.connectToHostEncrypted(host, port);
    return m_socket.waitForEncrypted(timeoutMs);
}

void RawClient::disconnect()
{
    m_socket.abort();
    // A half-received frame of the old connection must not be put in front of the new one's bytes.
    m_reader = FrameReader();
    // Handles belong to the connection they were prepared on, so each method is prepared anew
    // after a reconnect.
    m_handles.clear();
    m_transportFailed = false;
}

bool RawClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

QString RawClient::methodName(const QString &shortName)
{
    return QString::fromLatin1(kServerClassName) + u'.' + shortName;
}

QJsonObject RawClient::transportError(const QString &text)
{
    // Tells a broken transport from an error the server itself answered; the flag stays set until
    // disconnect().
    m_transportFailed = true;
    return QJsonObject{{QLatin1StringView(Wire::kError), text}};
}

void RawClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    // write() only queues the bytes; flush() tries to send them now, without an event loop.
    m_socket.flush();
}

// The answer is the next frame, whatever its id, so answers to earlier sendCall() calls must be
// read first.
QJsonObject RawClient::request(const QJsonObject &message, int timeoutMs)
{
    QJsonObject outgoing = message;
    // An id or session already in the message is kept, even an empty session, so a test can send
    // its own.
    if (!outgoing.contains(QLatin1StringView(Wire::kId)))
        outgoing.insert(QLatin1StringView(Wire::kId), m_nextId++);
    if (!m_session.isEmpty() && !outgoing.contains(QLatin1StringView(Wire::kSession)))
        outgoing.insert(QLatin1StringView(Wire::kSession), m_session);
    sendRaw(encodeFrame(outgoing));
    return readFrame(timeoutMs);
}

QByteArray RawClient::readFrameText(int timeoutMs)
{
    // One deadline covers all the reads, so a frame arriving in pieces does not start the time
    // again.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QByteArray text;
        const FrameReader::Status status = m_reader.nextText(&text);
        if (status == FrameReader::Status::Frame)
            return text;
        // A closed connection ends the wait only when no bytes are left, so a frame sent just
        // before the close is still returned. Unlike readFrame(), failures here leave
        // transportFailed() alone.
        if (status == FrameReader::Status::Error || deadline.hasExpired() ||
            (m_socket.bytesAvailable() == 0 && m_socket.state() != QAbstractSocket::ConnectedState))
            return {};
        if (m_socket.bytesAvailable() > 0)
            m_reader.append(m_socket.readAll());
        else
            m_socket.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QJsonObject RawClient::readFrame(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QJsonObject frame;
        // Buffered frames are tried first, so one that has already arrived is returned even after
        // a close or past the deadline.
        switch (m_reader.next(&frame)) {
        case FrameReader::Status::Frame:
            return frame;
        case FrameReader::Status::Error:
            return transportError(
                QStringLiteral("bad frame from server: %1").arg(m_reader.errorText()));
        // Leaves only the switch; the loop goes on to fetch more bytes.
        case FrameReader::Status::NeedMore:
            break;
        }
        if (m_socket.bytesAvailable() > 0) {
            m_reader.append(m_socket.readAll());
            continue;
        }
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return transportError(QStringLiteral("connection closed"));
        if (deadline.hasExpired())
            return transportError(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        // At least 1 ms, since waitForReadyRead() takes -1 as no time limit.
        m_socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool RawClient::waitForClosed(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            return false;
        m_socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        // Bytes that arrive while waiting are kept, so readFrame() can still return frames sent
        // before the close.
        m_reader.append(m_socket.readAll());
    }
    return true;
}

QJsonObject RawClient::prepareOnce(const QString &wireName, int timeoutMs)
{
    if (m_handles.contains(wireName))
        return {};
    const QJsonObject prepared =
        request({{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPrepare)},
                 {QLatin1StringView(Wire::kType), QLatin1StringView(kServerMethodCommandType)},
                 {QLatin1StringView(Wire::kText), wireName}},
                timeoutMs);
    // A failed prepare is not cached, so the next call tries again.
    if (!prepared.contains(QLatin1StringView(Wire::kError)))
        m_handles.insert(wireName, prepared.value(QLatin1StringView(Wire::kHandle)).toInt());
    return prepared;
}

QJsonObject RawClient::executeMessage(const QString &wireName, const QJsonArray &values) const
{
    // An unknown name would give handle 0, so the method must have been prepared before.
    return {{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpExecute)},
            {QLatin1StringView(Wire::kHandle), m_handles.value(wireName)},
            {QLatin1StringView(Wire::kValues), values}};
}

QJsonObject RawClient::call(const QString &method, const QJsonArray &values, int timeoutMs)
{
    const QString wireName = methodName(method);
    // A failed prepare is returned as the call's answer and nothing is executed.
    if (const QJsonObject prepared = prepareOnce(wireName, timeoutMs);
        prepared.contains(QLatin1StringView(Wire::kError)))
        return prepared;
    const QJsonObject reply = request(executeMessage(wireName, values), timeoutMs);
    const QString token = reply.value(QLatin1StringView(Wire::kSession)).toString();
    // A reply without a token leaves the earlier one in use.
    if (!token.isEmpty())
        m_session = token;
    return withRemainingRows(reply, timeoutMs);
}

bool RawClient::prepare(const QString &method)
{
    // The empty object for a method prepared before holds no error, so it counts as success.
    return !prepareOnce(methodName(method), kDefaultTimeoutMs)
                .contains(QLatin1StringView(Wire::kError));
}

bool RawClient::sendCall(const QString &method, const QJsonArray &values)
{
    if (!prepare(method))
        return false;
    const QString wireName = methodName(method);
    QJsonObject message = executeMessage(wireName, values);
    // Id and session are added here because request() would wait for the answer. An answer later
    // taken with readFrame() neither updates the token nor has its split tables joined.
    message.insert(QLatin1StringView(Wire::kId), m_nextId++);
    if (!m_session.isEmpty())
        message.insert(QLatin1StringView(Wire::kSession), m_session);
    sendRaw(encodeFrame(message));
    return true;
}

// Follows each table marked as continued until a part comes without the mark. A reply with 100
// rows, then parts of 100 and 30, gives one table of 230 rows and a partsRead() of 2.
QJsonObject RawClient::withRemainingRows(QJsonObject reply, int timeoutMs)
{
    m_partsRead = 0;
    // Error replies and others without a "values" array pass through unchanged.
    if (!reply.value(QLatin1StringView(Wire::kValues)).isArray())
        return reply;
    QJsonArray values = reply.value(QLatin1StringView(Wire::kValues)).toArray();
    for (qsizetype i = 0; i < values.size(); ++i) {
        QJsonObject table = values[i].toObject();
        if (!table.value(QLatin1StringView(Wire::kContinued)).toBool())
            continue;
        QJsonArray rows = table.value(QLatin1StringView(Wire::kRows)).toArray();
        QJsonObject part = table;
        while (part.value(QLatin1StringView(Wire::kContinued)).toBool()) {
            part = readFrame(timeoutMs);
            ++m_partsRead;
            // An error midway replaces the whole reply, so no caller takes a partial table for a
            // full one.
            if (part.contains(QLatin1StringView(Wire::kError)))
                return part;
            for (const QJsonValue &row : part.value(QLatin1StringView(Wire::kRows)).toArray())
                rows.append(row);
        }
        // Without the mark the joined table looks like one that came in a single frame.
        table.remove(QLatin1StringView(Wire::kContinued));
        table.insert(QLatin1StringView(Wire::kRows), rows);
        // table is a copy, so it has to be written back into the array, and the array into the
        // reply.
        values[i] = table;
    }
    reply.insert(QLatin1StringView(Wire::kValues), values);
    return reply;
}

QJsonArray valuesOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("values")).toArray();
}

bool resultOf(const QJsonObject &reply)
{
    // last() of an empty array is undefined and reads as false, so an error reply counts as a
    // false result.
    return valuesOf(reply).last().toBool();
}
