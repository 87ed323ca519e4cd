/*
 * Opens a connection, sends one ping and reports whether a fitting answer came back. Signals on a
 * local event loop drive it: the established connection triggers the ping, incoming data is handed
 * to the exchange, and an answer, an error, a disconnect or the timer ends the loop. The result
 * starts as false, so only a good answer changes it.
 */
#include "serverprobe.h"

#include "framecodec.h"
#include "protocol.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr qint64 kPingId = 1;

// One attempt that ends in a yes or no.
class PingExchange
{
public:
    explicit PingExchange(QEventLoop &loop)
        : m_loop(loop)
    {
    }

    void sendPing(QTcpSocket &socket)
    {
        QJsonObject ping;
        ping.insert(QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPing));
        ping.insert(QLatin1StringView(Wire::kId), kPingId);
        socket.write(encodeFrame(ping));
    }

    // Can run several times for one answer, since TCP may deliver a frame in pieces. The reader
    // keeps what has arrived, and the loop goes on until a frame is complete or unreadable.
    void readAnswer(QTcpSocket &socket)
    {
        m_reader.append(socket.readAll());
        QJsonObject answer;
        const FrameReader::Status status = m_reader.next(&answer);
        if (status == FrameReader::Status::NeedMore)
            return;
        // A missing or non-numeric id reads as 0 and so never matches the ping's id.
        m_answered = status == FrameReader::Status::Frame &&
                     answer.value(QLatin1StringView(Wire::kId)).toInteger() == kPingId &&
                     !answer.contains(QLatin1StringView(Wire::kError));
        m_loop.quit();
    }

    bool answered() const { return m_answered; }

private:
    QEventLoop &m_loop;
    FrameReader m_reader;
    bool m_answered = false;
};

} // namespace

bool ServerProbe::Answers(const TDBXConnectionOptions &options)
{
    QEventLoop loop;
    PingExchange exchange(loop);
    // Started before the connection attempt, so one timer limits all the steps together.
    QTimer::singleShot(options.connectTimeout, &loop, &QEventLoop::quit);
    const std::unique_ptr<QTcpSocket> socket = TDBXConnection::CreateSocket(options);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(socket.get(), &QIODevice::readyRead, &loop,
                     [&] { exchange.readAnswer(*socket); });
    // A TLS socket emits connected before its handshake, so there the ping has to wait for
    // encrypted.
    if (auto *tls = qobject_cast<QSslSocket *>(socket.get())) {
        // A certificate with errors fails the handshake: nothing is sent.
        QObject::connect(tls, &QSslSocket::encrypted, &loop, [&] { exchange.sendPing(*tls); });
        tls->connectToHostEncrypted(options.host, options.port);
    } else {
        QObject::connect(socket.get(), &QAbstractSocket::connected, &loop,
                         [&] { exchange.sendPing(*socket); });
        socket->connectToHost(options.host, options.port);
    }
    loop.exec();
    // The probe's connection never outlives the probe.
    socket->abort();
    return exchange.answered();
}
