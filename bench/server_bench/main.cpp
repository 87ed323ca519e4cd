// Latency of the vault server on loopback: the bare round trip of a ping
// (the floor), then piGetList over 100 and 1,000 entries and piCreateNew,
// with one client and with 50 clients at once. Starts its own server. Then
// what sealing the entry texts costs piGetList of 1,000 entries, measured in
// process with sealed and with plain texts.
#include "latencysample.h"
#include "listcost.h"
#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kEntries = 100;
constexpr int kLargeList = 1000;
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

std::optional<TestAccount> makeAccount(RawClient &client, const TestServer &server,
                                       const QString &email, int entries)
{
    auto account =
        TestAccount::createVerified(client, server, email, QStringLiteral("benchcredential"));
    if (!account || !account->login(client))
        return std::nullopt;
    for (int n = 0; n < entries; ++n)
        client.call(QStringLiteral("piCreateNew"), entryValues(account->userId, n));
    return account;
}

// The in-process cost of piGetList with sealed texts against plain ones.
bool printSealingCost(const LatencySample &overLoopback)
{
    QString error;
    const LatencySample sealed =
        ListCost::measure(ListCost::Texts::Sealed, kLargeList, 200, &error);
    const LatencySample plain =
        sealed.count() ? ListCost::measure(ListCost::Texts::Plain, kLargeList, 200, &error)
                       : LatencySample();
    if (!sealed.count() || !plain.count()) {
        std::fprintf(stderr, "server_bench: in-process list failed: %s\n", qPrintable(error));
        return false;
    }
    const double extra = sealed.percentile(0.5) - plain.percentile(0.5);
    const double wire = overLoopback.percentile(0.5);
    std::printf("\npiGetList of %d entries, server work in process (microseconds)\n", kLargeList);
    std::printf("%-28s %7s %10s %10s\n", "texts", "calls", "p50", "p99");
    for (const auto &[name, sample] : {std::pair{"sealed", &sealed}, std::pair{"plain", &plain}})
        std::printf("%-28s %7lld %10.1f %10.1f\n", name, static_cast<long long>(sample->count()),
                    sample->percentile(0.5), sample->percentile(0.99));
    std::printf("sealed / plain, server work:  p50 %.2fx  p99 %.2fx\n",
                sealed.percentile(0.5) / plain.percentile(0.5),
                sealed.percentile(0.99) / plain.percentile(0.99));
    std::printf("sealed / plain, over loopback: p50 %.2fx (%.1f against %.1f without the "
                "sealing cost; goal: under 1.5x)\n",
                wire / (wire - extra), wire, wire - extra);
    return true;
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
    // As the server does for itself: the in-process lists convert date-times
    // too, and without this glibc re-reads the zone file on every one.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts its own keldrona-server on a free loopback port with a temporary database\n"
        "and prints, in microseconds and as ratios to the ping's p50: ping, piGetList of\n"
        "100 and 1,000 entries and piCreateNew, with 1 and with 50 clients at once; then\n"
        "the in-process cost of piGetList of 1,000 entries with sealed and plain texts.\n"
        "Takes about a minute; run it on an otherwise idle machine."));
    parser.addHelpOption();
    parser.process(app);
    TestServer server({QStringLiteral("--max-connections"), QStringLiteral("200")});
    if (!server.start()) {
        std::fprintf(stderr, "server_bench: the server did not start:\n%s\n",
                     qPrintable(server.log()));
        return 1;
    }
    RawClient setup;
    const bool connected = setup.connectTo(server.host(), server.port());
    const auto account =
        connected ? makeAccount(setup, server, QStringLiteral("bench@example.org"), kEntries)
                  : std::nullopt;
    const auto large =
        account ? makeAccount(setup, server, QStringLiteral("large@example.org"), kLargeList)
                : std::nullopt;
    if (!account || !large) {
        std::fprintf(stderr, "server_bench: cannot set up the accounts\n");
        return 1;
    }
    const Target target{server.host(), server.port(), *account};
    const Target largeTarget{server.host(), server.port(), *large};

    const Request ping = [](RawClient &client, int) {
        return client.request({{QStringLiteral("op"), QStringLiteral("ping")}});
    };
    const Request list = [&](RawClient &client, int) {
        return client.call(QStringLiteral("piGetList"), {account->userId});
    };
    const Request largeList = [&](RawClient &client, int) {
        return client.call(QStringLiteral("piGetList"), {large->userId});
    };
    const Request create = [&](RawClient &client, int n) {
        return client.call(QStringLiteral("piCreateNew"), entryValues(account->userId, n));
    };

    const LatencySample floorSample = runClients(target, ping, 1, 2000);
    const LatencySample list1 = runClients(target, list, 1, 300);
    const LatencySample list50 = runClients(target, list, kManyClients, 20);
    const LatencySample largeList1 = runClients(largeTarget, largeList, 1, 100);
    const LatencySample create1 = runClients(target, create, 1, 200);
    const LatencySample create50 = runClients(target, create, kManyClients, 10);
    const double floor = floorSample.percentile(0.5);

    std::printf("keldrona-server latency on loopback (microseconds; ratios to the ping p50)\n");
    std::printf("%-28s %7s %10s %10s %9s %9s\n", "scenario", "calls", "p50", "p99", "p50/floor",
                "p99/floor");
    printRow("ping (floor)", floorSample, floor);
    printRow("piGetList, 100 entries, 1", list1, floor);
    printRow("piGetList, 100 entries, 50", list50, floor);
    printRow("piGetList, 1,000 entries, 1", largeList1, floor);
    printRow("piCreateNew, 1 client", create1, floor);
    printRow("piCreateNew, 50 clients", create50, floor);
    server.stop();
    return printSealingCost(largeList1) ? 0 : 1;
}
