#include "framecodec.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

QByteArray encodeFrame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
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

FrameReader::Status FrameReader::next(QJsonObject *message)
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

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArrayView(m_buffer).sliced(kFrameHeaderBytes, length).toByteArray(), &parseError);
    m_buffer.remove(0, kFrameHeaderBytes + length);
    // Removing keeps the capacity: without this, a reader keeps as much
    // memory as the largest frame it ever received for as long as it lives.
    if (m_buffer.isEmpty())
        m_buffer.clear();
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("frame is not valid JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        return fail(QStringLiteral("frame does not hold a JSON object"));
    *message = document.object();
    return Status::Frame;
}

FrameReader::Status FrameReader::fail(const QString &text)
{
    m_error = text;
    m_buffer.clear();
    return Status::Error;
}
