#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class QIODevice;

// One frame: a 4-byte big-endian length, then that many bytes of UTF-8 JSON
// holding one object.
inline constexpr qsizetype kFrameHeaderBytes = 4;
inline constexpr qsizetype kMaxFrameBytes = 16 * 1024 * 1024;

QByteArray encodeFrame(const QJsonObject &message);

// Cuts frames out of a byte stream as it arrives. After an error the stream
// cannot be resynchronised: the reader stays failed and the peer must be
// dropped.
class FrameReader
{
public:
    enum class Status { NeedMore, Frame, Error };

    void append(const QByteArray &bytes);
    // Takes the next complete frame out of the buffer, if there is one.
    Status next(QJsonObject *message);
    // As next(), but leaves the frame's JSON text for parse(), so that a
    // large one can be parsed elsewhere.
    Status nextText(QByteArray *json);
    // The object a frame's JSON text holds; nothing, and why, if none.
    static std::optional<QJsonObject> parse(const QByteArray &json, QString *error);
    // The length of the frame whose header has come, if one has; 0 if not.
    qsizetype pendingFrameBytes() const;
    // Room for bytes without growing the buffer.
    qsizetype capacity() const { return m_buffer.capacity(); }
    // Goes on in `storage`, with its room: a frame of known length then
    // grows in memory of the caller's choosing.
    void useStorage(QByteArray storage);
    // Bytes received and not yet taken as frames: what this reader holds.
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    // Takes from `device` what it has of the next frame and no more, so that
    // later frames stay in the source until their turn. The frame's body is
    // read straight into room made for all of it once its header has come:
    // no copy on the way and no growing. The bytes taken; -1 on a read error.
    qint64 readFrom(QIODevice &device);
    QString errorText() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }

private:
    Status fail(const QString &text);
    // Bytes still missing for the next frame: its header, then its body.
    qsizetype missingBytes() const;

    QByteArray m_buffer;
    QString m_error;
};
