// Latency of the vault server on loopback: the bare round trip of a ping
// (the floor), then piGetList over 100 entries and piCreateNew, with one
// client and with 50 clients at once. Starts its own server.
#include "latencysample.h"
#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kEntries = 100;
constexpr int kManyClients = 50;

struct Target
{
    QString host;
    quint16 port = 0;
    TestAccount account;
};

using Request = std::function<QJsonObject(RawClient &, int)>;

// One client's run: connect, log in, then time `count` requests.
LatencySample runClient(const Target &target, const Request &request, int count)
{
    LatencySample sample;
    RawClient client;
    if (!client.connectTo(target.host, target.port) || !target.account.login(client))
        return sample;
    request(client, 0); // prepares the handle outside the timing
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        const QJsonObject reply = request(client, i + 1);
        const double micros = double(timer.nsecsElapsed()) / 1000.0;
        if (reply.contains(QStringLiteral("error"))) {
            std::fprintf(stderr, "request failed: %s\n",
                         qPrintable(reply.value(QStringLiteral("error")).toString()));
            return {};
        }
        sample.add(micros);
    }
    return sample;
}

LatencySample runClients(const Target &target, const Request &request, int clients, int perClient)
{
    std::vector<LatencySample> samples(static_cast<size_t>(clients));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(QThread::create(
            [&, i] { samples[static_cast<size_t>(i)] = runClient(target, request, perClient); }));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        thread->wait();
    LatencySample all;
    for (const LatencySample &sample : samples)
        all.merge(sample);
    return all;
}

QJsonArray entryValues(int userId, int n)
{
    return {0,
            userId,
            100 + n % 3,
            QStringLiteral("Entry %1").arg(n),
            QStringLiteral("login%1").arg(n),
            QString(64, u'x'),
            QStringLiteral("www.example.org/%1").arg(n),
            QStringLiteral("a note"),
            QStringLiteral("2026-01-01T12:00:00.000"),
            n % 2 == 0};
}

void printRow(const char *name, const LatencySample &sample, double floor)
{
    const double p50 = sample.percentile(0.5);
    const double p99 = sample.percentile(0.99);
    std::printf("%-28s %7lld %10.1f %10.1f %8.1fx %8.1fx\n", name,
                static_cast<long long>(sample.count()), p50, p99, p50 / floor, p99 / floor);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestServer server({QStringLiteral("--max-connections"), QStringLiteral("200")});
    if (!server.start()) {
        std::fprintf(stderr, "server_bench: the server did not start:\n%s\n",
                     qPrintable(server.log()));
        return 1;
    }
    RawClient setup;
    const auto account =
        setup.connectTo(server.host(), server.port())
            ? TestAccount::createVerified(setup, server, QStringLiteral("bench@example.org"),
                                          QStringLiteral("benchcredential"))
            : std::nullopt;
    if (!account || !account->login(setup)) {
        std::fprintf(stderr, "server_bench: cannot set up an account\n");
        return 1;
    }
    for (int n = 0; n < kEntries; ++n)
        setup.call(QStringLiteral("piCreateNew"), entryValues(account->userId, n));
    const Target target{server.host(), server.port(), *account};

    const Request ping = [](RawClient &client, int) {
        return client.request({{QStringLiteral("op"), QStringLiteral("ping")}});
    };
    const Request list = [&](RawClient &client, int) {
        return client.call(QStringLiteral("piGetList"), {account->userId});
    };
    const Request create = [&](RawClient &client, int n) {
        return client.call(QStringLiteral("piCreateNew"), entryValues(account->userId, n));
    };

    const LatencySample floorSample = runClients(target, ping, 1, 2000);
    const LatencySample list1 = runClients(target, list, 1, 300);
    const LatencySample list50 = runClients(target, list, kManyClients, 20);
    const LatencySample create1 = runClients(target, create, 1, 200);
    const LatencySample create50 = runClients(target, create, kManyClients, 10);
    const double floor = floorSample.percentile(0.5);

    std::printf("keldrona-server latency on loopback (microseconds; ratios to the ping p50)\n");
    std::printf("%-28s %7s %10s %10s %9s %9s\n", "scenario", "calls", "p50", "p99", "p50/floor",
                "p99/floor");
    printRow("ping (floor)", floorSample, floor);
    printRow("piGetList, 100 entries, 1", list1, floor);
    printRow("piGetList, 100 entries, 50", list50, floor);
    printRow("piCreateNew, 1 client", create1, floor);
    printRow("piCreateNew, 50 clients", create50, floor);
    server.stop();
    return 0;
}
