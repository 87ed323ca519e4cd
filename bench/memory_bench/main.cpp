// Resident memory of the vault server under clients that declare far more
// than they send: 256 connections each announce a 16 MiB frame, then send
// one byte a second. Starts its own server and prints its resident memory
// idle and under that load; the goal is to stay within 64 MiB of idle.
//   memory_bench [SECONDS]   (default 30)
#include "framecodec.h"
#include "processmemory.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kConnections = 256;
constexpr quint32 kDeclaredBytes = 16 * 1024 * 1024;
constexpr double kGoalMiB = 64.0;

void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30;
    TestServer server({QStringLiteral("--max-connections-per-address"),
                       QString::number(kConnections), QStringLiteral("--idle-timeout"),
                       QString::number(seconds + 60)});
    if (!server.start()) {
        std::fprintf(stderr, "memory_bench: the server did not start\n%s",
                     qPrintable(server.log()));
        return 1;
    }
    runEventsFor(1000);
    const double idle = residentMiB(server.processId());

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QByteArray header(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(kDeclaredBytes, header.data());
    for (int i = 0; i < kConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(server.host(), server.port());
        if (!socket->waitForConnected(5000)) {
            std::fprintf(stderr, "memory_bench: connection %d failed\n", i + 1);
            return 1;
        }
        socket->write(header);
        clients.push_back(std::move(socket));
    }
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (const auto &socket : clients)
            socket->write("{");
    });
    trickle.start(1000);
    double peak = 0;
    for (int s = 0; s < seconds; ++s) {
        runEventsFor(1000);
        peak = std::max(peak, residentMiB(server.processId()));
    }
    int open = 0;
    for (const auto &socket : clients)
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;

    std::printf("server resident memory, %d connections each declaring a %u MiB frame and "
                "sending 1 byte/s for %d s (%d still open)\n",
                kConnections, kDeclaredBytes / (1024 * 1024), seconds, open);
    std::printf("  idle:           %8.1f MiB\n", idle);
    std::printf("  peak under load:%8.1f MiB\n", peak);
    std::printf("  growth:         %8.1f MiB (goal: within %.0f MiB) %s\n", peak - idle, kGoalMiB,
                peak - idle <= kGoalMiB ? "met" : "NOT MET");
    return 0;
}
