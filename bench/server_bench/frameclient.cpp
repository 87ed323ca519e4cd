/*
 * Exchanges length-prefixed JSON frames with a server on loopback over one blocking socket, which
 * connectTo() has to open first. Replies to request() and readReply() both pass through
 * readFrame(), which leaves the body in m_frame, so each frame read replaces the one before. A
 * false result can leave a frame half sent or half read, after which the stream no longer starts
 * at a frame boundary.
 */
#include "frameclient.h"

#include "framecodec.h"

#include <QJsonDocument>
#include <QtEndian>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

FrameClient::~FrameClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool FrameClient::connectTo(quint16 port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

std::optional<QJsonObject> FrameClient::request(const QJsonObject &message)
{
    if (!send(encodeFrame(message)) || !readFrame())
        return std::nullopt;
    // An error reply comes back as an object too, and text that is not JSON as an empty one, so
    // callers look for the key they need.
    return QJsonDocument::fromJson(m_frame).object();
}

bool FrameClient::send(const QByteArray &frame)
{
    qsizetype sent = 0;
    while (sent < frame.size()) {
        // send() may take only part of a large frame, so the loop goes on from the first unsent
        // byte. MSG_NOSIGNAL turns a closed connection into an error result instead of a SIGPIPE.
        const ssize_t written =
            ::send(m_socket, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

bool FrameClient::readReply()
{
    m_replyBytes = 0;
    if (!readFrame())
        return false;
    // Structural text only: a quote inside a string value is escaped, so
    // these can neither start nor end a frame from inside a text.
    if (m_frame.left(40).contains("\"error\":"))
        return false;
    // In the first frame the flag sits inside an object within an array, hence the longer ending;
    // in later frames it closes the outer object.
    bool continued = m_frame.endsWith("\"continued\":true}]}");
    while (continued) {
        if (!readFrame() || m_frame.left(40).contains("\"error\":"))
            return false;
        continued = m_frame.endsWith("\"continued\":true}");
    }
    return true;
}

bool FrameClient::readFrame()
{
    char header[kFrameHeaderBytes];
    if (!readExactly(header, kFrameHeaderBytes))
        return false;
    const auto length = qsizetype(qFromBigEndian<quint32>(header));
    m_frame.resize(length);
    m_replyBytes += kFrameHeaderBytes + length;
    return readExactly(m_frame.data(), length);
}

bool FrameClient::readExactly(char *to, qsizetype count)
{
    while (count > 0) {
        // recv() returns whatever has arrived, and 0 once the peer has closed.
        const ssize_t got = ::recv(m_socket, to, size_t(count), 0);
        if (got <= 0)
            return false;
        to += got;
        count -= got;
    }
    return true;
}
