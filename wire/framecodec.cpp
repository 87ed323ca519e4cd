/*
 * Builds length-prefixed JSON frames and cuts them out of a byte stream again. Bytes come in
 * through append() or readFrom() and leave through nextText(), to which next() adds the parsing.
 * One append() may bring several frames, so a caller goes on taking them until NeedMore. The error
 * text doubles as the failed state: once it is set, no more bytes are taken in and each attempt to
 * take a frame gives Error.
 */
#include "framecodec.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>
#include <algorithm>
#include <utility>

namespace {
// What a reader may keep allocated beyond what it holds.
constexpr qsizetype kKeptCapacityBytes = 64 * 1024;
} // namespace

QByteArray encodeFrame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The length counts the body alone: {"a":1} is 7 bytes, so the header is 00 00 00 07 and the
    // frame 11 bytes.
    QByteArray frame(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    frame.append(body);
    return frame;
}

void FrameReader::append(const QByteArray &bytes)
{
    if (!failed())
        m_buffer.append(bytes);
}

qsizetype FrameReader::pendingFrameBytes() const
{
    if (m_buffer.size() < kFrameHeaderBytes)
        return 0;
    // The length as the peer sent it, without the header and not yet held against kMaxFrameBytes.
    return static_cast<qsizetype>(qFromBigEndian<quint32>(m_buffer.constData()));
}

void FrameReader::useStorage(QByteArray storage)
{
    // Truncating keeps the storage's room, which clear() would give up.
    storage.truncate(0);
    storage.append(m_buffer);
    m_buffer = std::move(storage);
}

qsizetype FrameReader::missingBytes() const
{
    // With 2 bytes held, 2 are missing for the header. With 6 held and a length of 10, it is 14 -
    // 6 = 8; a complete frame gives 0.
    if (m_buffer.size() < kFrameHeaderBytes)
        return kFrameHeaderBytes - m_buffer.size();
    const qsizetype frame =
        kFrameHeaderBytes + static_cast<qsizetype>(qFromBigEndian<quint32>(m_buffer.constData()));
    return std::max<qsizetype>(frame - m_buffer.size(), 0);
}

qint64 FrameReader::readFrom(QIODevice &device)
{
    // A frame beyond the limit is refused by nextText(), not read.
    if (failed() || pendingFrameBytes() > kMaxFrameBytes)
        return 0;
    const qsizetype held = m_buffer.size();
    // The header and the body take separate calls, as the length is unknown before. With a
    // complete frame waiting this is 0, so the frame must be taken before more can be read.
    const qsizetype wanted = missingBytes();
    m_buffer.reserve(held + wanted);
    m_buffer.resize(held + wanted);
    const qint64 read = device.read(m_buffer.data() + held, wanted);
    // Cuts off the part the device did not fill; a read error of -1 counts as no bytes and leaves
    // those held before.
    m_buffer.resize(held + std::max<qint64>(read, 0));
    return read;
}

FrameReader::Status FrameReader::next(QJsonObject *message)
{
    QByteArray json;
    const Status status = nextText(&json);
    if (status != Status::Frame)
        return status;
    QString error;
    std::optional<QJsonObject> object = parse(json, &error);
    // Here bad JSON fails the reader for good. After nextText() a failed parse() leaves the reader
    // as it was, and the caller has to act on it.
    if (!object)
        return fail(error);
    *message = std::move(*object);
    return Status::Frame;
}

FrameReader::Status FrameReader::nextText(QByteArray *json)
{
    if (failed())
        return Status::Error;
    if (m_buffer.size() < kFrameHeaderBytes)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > static_cast<quint32>(kMaxFrameBytes))
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                        .arg(length)
                        .arg(kMaxFrameBytes));
    if (m_buffer.size() < kFrameHeaderBytes + static_cast<qsizetype>(length))
        return Status::NeedMore;

    const qsizetype end = kFrameHeaderBytes + length;
    // Copies the smaller part: for a length of 100 and 150 bytes held, the 46 after the frame; for
    // a length of 10 and 60 held, the frame itself. A length of 0 takes the second way and yields
    // an empty text, which parse() refuses.
    const qsizetype following = m_buffer.size() - end;
    if (following < static_cast<qsizetype>(length)) {
        // A large frame is handed over in place; what follows it is copied.
        QByteArray rest = m_buffer.sliced(end);
        *json = std::exchange(m_buffer, std::move(rest));
        json->truncate(end);
        json->remove(0, kFrameHeaderBytes);
        return Status::Frame;
    }
    *json = m_buffer.sliced(kFrameHeaderBytes, length);
    m_buffer.remove(0, end);
    // Removing keeps the capacity: without this, a reader keeps as much
    // memory as the largest frame it ever received for as long as it lives.
    if (m_buffer.capacity() > std::max(2 * m_buffer.size(), kKeptCapacityBytes))
        m_buffer.squeeze();
    return Status::Frame;
}

std::optional<QJsonObject> FrameReader::parse(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("frame is not valid JSON: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("frame does not hold a JSON object");
        return std::nullopt;
    }
    return document.object();
}

FrameReader::Status FrameReader::fail(const QString &text)
{
    // Must not be empty, or failed() would stay false.
    m_error = text;
    m_buffer.clear();
    return Status::Error;
}
