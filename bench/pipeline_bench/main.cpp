// The vault server under clients that pipeline large requests and never
// read a reply: 32 connections from 8 loopback addresses each keep 4 MiB
// EchoString requests coming, while one well-behaved client pings. Starts
// its own server and prints its resident memory (goal: under 256 MiB) and
// the pings' 99th percentile (goal: under 50 ms).
//   pipeline_bench [SECONDS]   (default 20)
#include "framecodec.h"
#include "methodcatalogue.h"
#include "processmemory.h"
#include "rawclient.h"
#include "testserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kAddresses = 8;
constexpr int kConnectionsPerAddress = 4;
constexpr qsizetype kValueBytes = 4 * 1024 * 1024;
constexpr qint64 kKeptQueuedBytes = 8 * 1024 * 1024; // what each client keeps ready to send
constexpr double kMemoryGoalMiB = 256.0;
constexpr double kPingGoalMs = 50.0;

void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Pings one after the other on its own thread, so that the flooding
// clients' writes do not delay its measurements.
class Pinger : public QThread
{
public:
    Pinger(QString host, quint16 port)
        : m_host(std::move(host))
        , m_port(port)
    {
    }
    void stop() { m_stop.storeRelease(1); }
    std::vector<double> millis;
    int failures = 0;

protected:
    void run() override
    {
        RawClient client;
        if (!client.connectTo(m_host, m_port)) {
            ++failures;
            return;
        }
        while (!m_stop.loadAcquire()) {
            QElapsedTimer timer;
            timer.start();
            const QJsonObject reply = client.request({{"op", "ping"}});
            if (reply.contains("error"))
                ++failures;
            else
                millis.push_back(double(timer.nsecsElapsed()) / 1e6);
            QThread::msleep(10);
        }
    }

private:
    QString m_host;
    quint16 m_port;
    QAtomicInt m_stop;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "pipeline_bench: the server did not start\n%s",
                     qPrintable(server.log()));
        return 1;
    }
    runEventsFor(1000);
    const double idle = residentMiB(server.processId());

    const QByteArray prepare =
        encodeFrame({{"op", "prepare"},
                     {"id", 0},
                     {"type", QString::fromLatin1(kServerMethodCommandType)},
                     {"text", RawClient::methodName(QStringLiteral("EchoString"))}});
    const QByteArray request = encodeFrame({{"op", "execute"},
                                            {"id", 1},
                                            {"handle", 1},
                                            {"values", QJsonArray{QString(kValueBytes, u'x')}}});
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int a = 0; a < kAddresses; ++a)
        for (int c = 0; c < kConnectionsPerAddress; ++c) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(4096); // and never read
            const QString from = QStringLiteral("127.0.0.%1").arg(11 + a);
            if (!socket->bind(QHostAddress(from))) {
                std::fprintf(stderr, "pipeline_bench: cannot bind to %s\n", qPrintable(from));
                return 1;
            }
            socket->connectToHost(server.host(), server.port());
            if (!socket->waitForConnected(5000)) {
                std::fprintf(stderr, "pipeline_bench: a connection from %s failed\n",
                             qPrintable(from));
                return 1;
            }
            socket->write(prepare);
            clients.push_back(std::move(socket));
        }
    qint64 sentRequests = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (const auto &socket : clients)
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < kKeptQueuedBytes) {
                socket->write(request);
                ++sentRequests;
            }
    });
    feed.start(50);

    Pinger pinger(server.host(), server.port());
    pinger.start();
    double peak = 0;
    for (int s = 0; s < seconds; ++s) {
        runEventsFor(1000);
        peak = std::max(peak, residentMiB(server.processId()));
    }
    pinger.stop();
    pinger.wait();
    feed.stop();
    int open = 0;
    for (const auto &socket : clients)
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;

    std::printf("server under %d connections from %d addresses pipelining 4 MiB EchoString "
                "requests without reading, %d s (%lld requests queued, %d connections still "
                "open)\n",
                kAddresses * kConnectionsPerAddress, kAddresses, seconds, sentRequests, open);
    std::printf("  resident idle:        %8.1f MiB\n", idle);
    std::printf("  resident peak:        %8.1f MiB (goal: under %.0f MiB) %s\n", peak,
                kMemoryGoalMiB, peak < kMemoryGoalMiB ? "met" : "NOT MET");
    const double p50 = percentile(pinger.millis, 0.50);
    const double p99 = percentile(pinger.millis, 0.99);
    std::printf("  pings of another client: %zu answered, %d failed; p50 %.2f ms, p99 %.2f ms "
                "(goal: p99 under %.0f ms) %s\n",
                pinger.millis.size(), pinger.failures, p50, p99, kPingGoalMs,
                pinger.failures == 0 && p99 >= 0 && p99 < kPingGoalMs ? "met" : "NOT MET");
    return 0;
}
