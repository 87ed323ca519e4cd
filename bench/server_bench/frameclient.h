#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// A load client that measures the server rather than itself: requests go out
// as ready-made frame bytes and replies are read as bytes, never parsed
// (only the setup requests are). A reply whose table continues in later
// frames is read to its last frame. Blocking, one per thread.
class FrameClient
{
public:
    FrameClient() = default;
    ~FrameClient();
    FrameClient(const FrameClient &) = delete;
    FrameClient &operator=(const FrameClient &) = delete;

    bool connectTo(quint16 port); // on 127.0.0.1
    // A setup request, answered and parsed; nothing on a broken connection.
    std::optional<QJsonObject> request(const QJsonObject &message);
    // Sends one frame without waiting for its reply (for pipelining).
    bool send(const QByteArray &frame);
    // Reads one whole reply; false on an error reply or a broken connection.
    bool readReply();
    // send() then readReply().
    bool call(const QByteArray &frame) { return send(frame) && readReply(); }
    // Bytes of the last reply, all its frames.
    qsizetype lastReplyBytes() const { return m_replyBytes; }

private:
    bool readFrame();
    bool readExactly(char *to, qsizetype count);

    int m_socket = -1;
    QByteArray m_frame; // the last frame read, reused
    qsizetype m_replyBytes = 0;
};
