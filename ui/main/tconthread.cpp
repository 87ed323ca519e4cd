#include "tconthread.h"

#include "framecodec.h"
#include "protocol.h"
#include "tlspolicy.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QSslSocket>
#include <QTimer>
#include <memory>
#include <optional>

namespace {

constexpr qint64 kPingId = 1;

// One connection attempt that ends in a yes or no. All its waiting happens in
// run()'s event loop, which QThread::quit() ends at once.
class ConnectionProbe
{
public:
    ConnectionProbe(const ServerAddress &address, std::optional<QSslConfiguration> tls)
        : m_address(address)
        , m_tls(std::move(tls))
    {
    }

    bool run(quint16 port)
    {
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(TConThread::kProbeTimeout, &loop, &QEventLoop::quit);
        QSslSocket socket;
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { sendPing(socket); });
        QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] { readAnswer(socket); });
        if (m_tls) {
            // Verified before any frame: a certificate with errors fails the handshake.
            socket.setSslConfiguration(*m_tls);
            socket.setPeerVerifyName(m_address.host);
            socket.connectToHostEncrypted(m_address.host, port);
        } else {
            QObject::connect(&socket, &QAbstractSocket::connected, &loop,
                             [&] { sendPing(socket); });
            socket.connectToHost(m_address.host, port);
        }
        loop.exec();
        // The probe's connection never outlives the probe.
        socket.abort();
        return m_answered;
    }

private:
    void sendPing(QSslSocket &socket)
    {
        QJsonObject ping;
        ping.insert(QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPing));
        ping.insert(QLatin1StringView(Wire::kId), kPingId);
        socket.write(encodeFrame(ping));
    }

    void readAnswer(QSslSocket &socket)
    {
        m_reader.append(socket.readAll());
        QJsonObject answer;
        const FrameReader::Status status = m_reader.next(&answer);
        if (status == FrameReader::Status::NeedMore)
            return;
        m_answered = status == FrameReader::Status::Frame &&
                     answer.value(QLatin1StringView(Wire::kId)).toInteger() == kPingId &&
                     !answer.contains(QLatin1StringView(Wire::kError));
        m_loop->quit();
    }

    const ServerAddress &m_address;
    const std::optional<QSslConfiguration> m_tls;
    FrameReader m_reader;
    QEventLoop *m_loop = nullptr;
    bool m_answered = false;
};

} // namespace

TConThread::TConThread(ServerAddress address, QObject *parent)
    : QThread(parent)
    , m_address(std::move(address))
{
}

TConThread::~TConThread()
{
    requestInterruption();
    // Ends the event loop the monitor is waiting in, and any it would start next.
    quit();
    wait();
}

void TConThread::run()
{
    while (!isInterruptionRequested()) {
        const bool online = ProbeServer();
        if (isInterruptionRequested())
            return;
        emit ServerStateProbed(online);
        sleepUntilNextProbe();
    }
}

bool TConThread::ProbeServer()
{
    bool portValid = false;
    const quint16 port = m_address.port.toUShort(&portValid);
    if (!portValid || port == 0)
        return false;
    try {
        ConnectionProbe probe(m_address,
                              TlsPolicy::ForHost(m_address.host, m_address.certificateFile));
        return probe.run(port);
    } catch (...) {
        // An unreadable certificate file, like any other failure, means offline.
        return false;
    }
}

void TConThread::sleepUntilNextProbe()
{
    QEventLoop loop;
    QTimer::singleShot(kProbeInterval, &loop, &QEventLoop::quit);
    loop.exec();
}
