/*
 * Answers requests with scripted bytes from a thread of its own. The constructor moves a Peer into
 * the thread, starts it and waits until the Peer listens, so the port is known on return. The Peer
 * then cuts incoming bytes into frames and writes back the reply for each request's op. The
 * destructor stops the thread, which also deletes the Peer.
 */
#include "scriptedserver.h"

#include "framecodec.h"
#include "protocol.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <memory>

namespace {

class Peer : public QObject
{
public:
    explicit Peer(QHash<QString, QByteArray> replies)
        : m_replies(std::move(replies))
    {
        connect(&m_listener, &QTcpServer::newConnection, this, &Peer::accept);
    }

    quint16 listen()
    {
        return m_listener.listen(QHostAddress::LocalHost, 0) ? m_listener.serverPort() : 0;
    }

private:
    void accept()
    {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            // One reader per client, kept alive by the lambda: a frame may arrive in pieces.
            auto reader = std::make_shared<FrameReader>();
            connect(client, &QTcpSocket::readyRead, this, [this, client, reader] {
                reader->append(client->readAll());
                QJsonObject request;
                while (reader->next(&request) == FrameReader::Status::Frame) {
                    const QString op = request.value(QLatin1StringView(Wire::kOp)).toString();
                    // As wide as the placeholder, so that the frame's length stays right.
                    const QByteArray id =
                        QByteArray::number(request.value(QLatin1StringView(Wire::kId)).toInteger())
                            .rightJustified(4, ' ');
                    // Id 7 is sent as three blanks and "7". An op without a script writes nothing,
                    // so its client gets no answer.
                    client->write(QByteArray(m_replies.value(op)).replace("%ID%", id));
                }
            });
        }
    }

    QHash<QString, QByteArray> m_replies;
    // Being a child makes the listener move along with the Peer in moveToThread.
    QTcpServer m_listener{this};
};

} // namespace

ScriptedServer::ScriptedServer(QHash<QString, QByteArray> repliesByOp)
{
    auto peer = std::make_unique<Peer>(std::move(repliesByOp));
    peer->moveToThread(&m_thread);
    m_peer = peer.release();
    QObject::connect(&m_thread, &QThread::finished, m_peer, &QObject::deleteLater);
    m_thread.start();
    // The thread must already be running, or this blocking call would never return.
    QMetaObject::invokeMethod(
        m_peer, [this] { m_port = static_cast<Peer *>(m_peer)->listen(); },
        Qt::BlockingQueuedConnection);
}

ScriptedServer::~ScriptedServer()
{
    m_thread.quit();
    m_thread.wait();
}

QByteArray ScriptedServer::frame(const QByteArray &body)
{
    QByteArray framed(kFrameHeaderBytes, Qt::Uninitialized);
    // The length counts the body only, not the header.
    qToBigEndian(static_cast<quint32>(body.size()), framed.data());
    return framed + body;
}
