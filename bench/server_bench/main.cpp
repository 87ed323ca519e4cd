// Speed of the vault server on loopback, as ratios beside their goals, all
// measured in one run against a keldrona-server of its own, on a SQLite file
// or on PostgreSQL (a throwaway server of its own, or a database given with
// --database): piGetList of 100 entries against the cheapest call (ping);
// the cost per row at 1,000 and 10,000 entries against a floor (the same rows
// selected and opened in a plain loop) and the floor itself; sealed against
// plain texts (in process); and 50 clients calling without pause with 1 and
// with 2 workers.
#include "databaselocation.h"
#include "frameclient.h"
#include "latencysample.h"
#include "listcost.h"
#include "listfloor.h"
#include "methodcatalogue.h"
#include "rawclient.h"
#include "testaccount.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sodium.h>
#include <thread>

namespace {

// The small account serves both the one-client list and the load runs; the two larger ones serve
// the cost per row.
constexpr int kSmallList = 100;
constexpr int kLargeList = 1000;
constexpr int kHugeList = 10000;
// Has to stay below the connection limits of 200 set in serverArguments().
constexpr int kManyClients = 50;
constexpr int kLoadSeconds = 3;
constexpr double kRowGoal = 1.3;       // piGetList per row against the floor
constexpr double kFloorGoalMicros = 4; // the floor per row

// An account together with the session token from its login, which later connections send along in
// their execute frames.
struct Account
{
    TestAccount account;
    QString session;
};

QJsonArray entryValues(int userId, int n)
{
    // The values are matched by position, so their order is part of the method's interface.
    // Titles, logins and addresses vary with n, while the 64-character password keeps the row size
    // nearly constant.
    return {0,
            userId,
            100 + n % 3,
            QStringLiteral("Entry %1").arg(n),
            QStringLiteral("login%1").arg(n),
            QString(64, u'x'),
            QStringLiteral("www.example.org/%1").arg(n),
            QStringLiteral("a note"),
            QStringLiteral("2026-01-01T12:00:00.000+01:00"),
            n % 2 == 0};
}

// A connected client with the method prepared; nothing on a failure.
std::optional<int> prepare(FrameClient &client, quint16 port, MethodId method)
{
    if (!client.connectTo(port))
        return std::nullopt;
    // The reply is awaited here, so the handle is known before any execute frame is built. An
    // error reply has no handle and is caught by the check below.
    const auto reply = client.request({{"op", "prepare"},
                                       {"id", 0},
                                       {"type", kServerMethodCommandType},
                                       {"text", methodSpec(method).wireName}});
    if (!reply || !reply->contains(QStringLiteral("handle")))
        return std::nullopt;
    return reply->value(QStringLiteral("handle")).toInt();
}

QByteArray executeFrame(int handle, const QJsonArray &values, const QString &session)
{
    // The id is always 1, even for requests in flight together: FrameClient::readReply() does not
    // look at ids, and callers only count the replies.
    return encodeFrame({{"op", "execute"},
                        {"id", 1},
                        {"handle", handle},
                        {"values", values},
                        {"session", session}});
}

// Adds entries over one connection, 64 requests in flight at a time.
bool addEntries(quint16 port, const Account &owner, int count)
{
    FrameClient client;
    const auto handle = prepare(client, port, MethodId::piCreateNew);
    if (!handle)
        return false;
    constexpr int kInFlight = 64;
    // Sends a whole batch and then reads as many replies before starting the next, which bounds
    // the replies waiting unread. 100 entries go out as 64 and then 36.
    for (int first = 0; first < count; first += kInFlight) {
        const int batch = std::min(kInFlight, count - first);
        for (int n = first; n < first + batch; ++n)
            if (!client.send(
                    executeFrame(*handle, entryValues(owner.account.userId, n), owner.session)))
                return false;
        // Every reply has to be read even though its content is not used, or the next batch would
        // take leftover replies for its own.
        for (int n = 0; n < batch; ++n)
            if (!client.readReply())
                return false;
    }
    return true;
}

std::optional<Account> makeAccount(const TestServer &server, const QString &email, int entries)
{
    // This connection serves only to create the account and log in. The entries are added over
    // another one, so the session token must be valid beyond the connection that obtained it.
    RawClient client;
    if (!client.connectTo(server.host(), server.port()))
        return std::nullopt;
    auto account =
        TestAccount::createVerified(client, server, email, QStringLiteral("benchcredential"));
    if (!account || !account->login(client))
        return std::nullopt;
    Account made{*account, client.session()};
    if (!addEntries(server.port(), made, entries))
        return std::nullopt;
    return made;
}

// One client timing `count` calls of the same request.
LatencySample timeCalls(quint16 port, MethodId method, const QJsonArray &values,
                        const QString &session, int count)
{
    FrameClient client;
    const auto handle = prepare(client, port, method);
    LatencySample sample;
    // An empty sample is how the timing functions report failure; main() checks count() before
    // using any percentile.
    if (!handle)
        return sample;
    // Encoded once, outside the timed loop, so that the client's JSON work does not count towards
    // the latency.
    const QByteArray frame = executeFrame(*handle, values, session);
    QElapsedTimer timer;
    for (int i = 0; i <= count; ++i) {
        timer.start();
        // One failed call throws away the whole sample, so a percentile never rests on a run that
        // broke off.
        if (!client.call(frame))
            return {};
        if (i > 0) // the first call warms the caches
            sample.add(double(timer.nsecsElapsed()) / 1000.0);
    }
    return sample;
}

LatencySample timePings(quint16 port, int count)
{
    FrameClient client;
    LatencySample sample;
    if (!client.connectTo(port))
        return sample;
    // A ping needs neither a prepared handle nor a session, so the connection alone is enough.
    const QByteArray frame = encodeFrame({{"op", "ping"}, {"id", 1}});
    QElapsedTimer timer;
    for (int i = 0; i <= count; ++i) {
        timer.start();
        if (!client.call(frame))
            return {};
        if (i > 0)
            sample.add(double(timer.nsecsElapsed()) / 1000.0);
    }
    return sample;
}

struct Load
{
    LatencySample latency;
    // Completed calls only, since a call that fails is counted in errors and adds no latency.
    qint64 calls = 0;
    int errors = 0;
    double seconds = 0;
    // The check for zero covers a Load that has not been run, where the division would have no
    // meaning.
    double perSecond() const { return seconds > 0 ? double(calls) / seconds : 0; }
};

// `clients` connections each listing without pause for kLoadSeconds.
Load runLoad(quint16 port, const Account &owner, int clients)
{
    // One slot per thread, sized before the threads start, so each writes its own without a lock.
    // The slots are merged only after the threads have been joined.
    std::vector<LatencySample> samples(static_cast<size_t>(clients));
    std::atomic<int> errors = 0;
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    // The thread takes c by value, because the loop changes it while earlier threads are already
    // running.
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            FrameClient client;
            const auto handle = prepare(client, port, MethodId::piGetList);
            // Counted before the handle is checked, so that a client that could not connect does
            // not leave the starting thread waiting for ever.
            ++ready;
            if (!handle) {
                ++errors;
                return;
            }
            const QByteArray frame = executeFrame(*handle, {owner.account.userId}, owner.session);
            // Clients wait here with their connection and frame ready, so that setup stays outside
            // the measured time and they all begin together.
            while (!go)
                std::this_thread::yield();
            QElapsedTimer timer;
            // The flag is read between calls, so a call under way when time runs out is finished
            // and still counted.
            while (!stop) {
                timer.start();
                if (!client.call(frame)) {
                    // A client stops at its first error, so each adds at most one to the count and
                    // the rest of the run goes on with fewer clients.
                    ++errors;
                    return;
                }
                samples[size_t(c)].add(double(timer.nsecsElapsed()) / 1000.0);
            }
        });
    while (ready < clients)
        std::this_thread::yield();
    QElapsedTimer wall;
    wall.start();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(kLoadSeconds));
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    Load load;
    // Taken after the joins, so the time includes the last calls in flight, which are in the call
    // count too. The rate is therefore based on slightly more than kLoadSeconds.
    load.seconds = double(wall.nsecsElapsed()) / 1e9;
    for (const LatencySample &sample : samples)
        load.latency.merge(sample);
    load.calls = load.latency.count();
    load.errors = errors;
    return load;
}

// Raised by printGoal() and turned into the exit code at the end of main().
int failures = 0;

// The caller decides whether the goal is met, because some goals are upper bounds and others lower
// ones; value and goal are only printed.
void printGoal(const char *what, double value, const char *goal, bool met)
{
    std::printf("  %-58s %8.2f   goal %-10s %s\n", what, value, goal, met ? "met" : "NOT MET");
    if (!met)
        ++failures;
}

void printLatency(const char *name, const LatencySample &sample)
{
    std::printf("%-34s %7lld %10.1f %10.1f\n", name, static_cast<long long>(sample.count()),
                sample.percentile(0.5), sample.percentile(0.99));
}

// The PostgreSQL database that --database names: a new one on a throwaway
// server of this process for "postgres", else the URL given. Empty for
// "sqlite", with *error set when there is none.
QString postgresUrl(const QString &choice, QString *error)
{
    if (choice == QStringLiteral("sqlite"))
        return {};
    if (choice != QStringLiteral("postgres"))
        return choice;
    // When the throwaway server is not available the result is empty, just as for SQLite, so the
    // caller must look at *error to tell the two apart.
    TestPostgres *postgres = TestPostgres::shared(error);
    return postgres ? postgres->createDatabase(error) : QString();
}

QStringList serverArguments(int workers)
{
    // All clients come from the loopback address, so the limit per address has to be raised along
    // with the total, or it could turn away some of the 50.
    return {QStringLiteral("--max-connections"),
            QStringLiteral("200"),
            QStringLiteral("--max-connections-per-address"),
            QStringLiteral("200"),
            QStringLiteral("--workers"),
            QString::number(workers)};
}

} // namespace

int main(int argc, char *argv[])
{
    // As the server does for itself: without it glibc re-reads the zone file
    // on every local-time conversion.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // The server's database in memory where there is one: filling it commits
    // once per entry.
    if (QDir(QStringLiteral("/dev/shm")).exists())
        qputenv("TMPDIR", "/dev/shm");
    QCoreApplication app(argc, argv);
    // Picks libsodium's fastest implementations, as the server does.
    if (sodium_init() < 0) {
        // sodium_init() returns 1 if the library was initialised already, so only a negative
        // result is a failure.
        std::fprintf(stderr, "server_bench: cannot initialise libsodium\n");
        return 2;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts its own keldrona-server on a free loopback port with a temporary SQLite\n"
        "database (or on PostgreSQL, see --database) and prints, in microseconds and as\n"
        "ratios beside their goals: ping and piGetList of 100, 1,000 and 10,000 entries\n"
        "with one client; the cost per row against a floor measured in the same run (the\n"
        "same rows selected and opened in a plain loop, on the same database) and the\n"
        "floor itself; the in-process cost with sealed against plain texts; and 50\n"
        "clients listing without pause with 1 and with 2 workers. Exits 1 when a goal is\n"
        "not met. Takes about a minute; run it on an otherwise idle machine."));
    parser.addHelpOption();
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("sqlite (the default: a temporary file), postgres (a throwaway "
                       "PostgreSQL server of the bench's own, in memory like the SQLite file) "
                       "or the URL of a PostgreSQL database, "
                       "postgresql://user@host:port/database, which must be new and empty: "
                       "the bench fills it and leaves it filled."),
        QStringLiteral("sqlite|postgres|url"), QStringLiteral("sqlite"));
    parser.addOption(databaseOption);
    // For --help or an unknown option this prints its text and exits the process, before any
    // server has been started.
    parser.process(app);

    // One worker for all the one-client timings and the first load run; the second worker comes
    // with the restart further down.
    TestServer server(serverArguments(1));
    // The key file of a PostgreSQL run; the server makes it at its first start.
    const QTemporaryDir keyFolder;
    std::optional<DatabaseLocation> postgresql;
    QString reason;
    const QString url = postgresUrl(parser.value(databaseOption), &reason);
    // The reason is tested before the URL, since an empty URL without a reason stands for SQLite.
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "server_bench: --database postgres: %s\n", qPrintable(reason));
        return 2;
    }
    if (!url.isEmpty()) {
        postgresql = DatabaseLocation::fromUrl(url, &reason);
        // Two failures share this branch. The message tells them apart by whether the URL could be
        // parsed, as reason is set only for a bad one.
        if (!postgresql || !keyFolder.isValid()) {
            std::fprintf(
                stderr, "server_bench: --database: %s\n",
                qPrintable(postgresql ? QStringLiteral("cannot make a temporary folder") : reason));
            return 2;
        }
        // Must come before start(), which is when the server needs to know its database and key
        // file.
        server.useDatabase(url, keyFolder.filePath(QStringLiteral("vault.key")));
    }
    if (!server.start()) {
        std::fprintf(stderr, "server_bench: the server did not start:\n%s\n",
                     qPrintable(server.log()));
        return 2;
    }
    const auto small = makeAccount(server, QStringLiteral("small@example.org"), kSmallList);
    const auto large =
        small ? makeAccount(server, QStringLiteral("large@example.org"), kLargeList) : std::nullopt;
    const auto huge =
        large ? makeAccount(server, QStringLiteral("huge@example.org"), kHugeList) : std::nullopt;
    // Each account is attempted only if the one before it was made, so testing the last is enough
    // to use all three.
    if (!huge) {
        std::fprintf(stderr, "server_bench: cannot set up the accounts\n");
        return 2;
    }
    const quint16 port = server.port();
    const auto list = [&](const Account &owner, int count) {
        return timeCalls(port, MethodId::piGetList, {owner.account.userId}, owner.session, count);
    };
    const LatencySample ping = timePings(port, 2000);
    const LatencySample list100 = list(*small, 300);
    const LatencySample list1000 = list(*large, 60);
    // The larger the list, the fewer the calls, to keep the run short. With 12 samples, p50 is the
    // sixth smallest and p99 simply the largest.
    const LatencySample list10000 = list(*huge, 12);

    const DatabaseLocation database =
        postgresql ? *postgresql : DatabaseLocation::sqliteFile(server.databasePath());
    // Both read the key file that the server makes at its first start, so they cannot run before
    // it is up.
    const ListFloor floor(database, server.keyFilePath());
    const ListCost cost(database, server.keyFilePath());
    QString error;
    qsizetype rows1000 = 0;
    qsizetype rows10000 = 0;
    // From here each measurement runs only if the one before gave a sample, so error still holds
    // the message of the first that failed.
    const LatencySample floor1000 = floor.measure(large->account.userId, 60, &rows1000, &error);
    const LatencySample floor10000 =
        floor1000.count() ? floor.measure(huge->account.userId, 12, &rows10000, &error)
                          : LatencySample();
    const LatencySample sealed = floor10000.count()
                                     ? cost.measure(ListCost::Texts::Sealed, kLargeList, 60, &error)
                                     : LatencySample();
    const LatencySample plain = sealed.count()
                                    ? cost.measure(ListCost::Texts::Plain, kLargeList, 60, &error)
                                    : LatencySample();
    // A sample in plain implies the three before it. The row counts must match the list sizes as
    // well, because the costs per row are worked out by dividing by those sizes.
    if (!ping.count() || !list100.count() || !list1000.count() || !list10000.count() ||
        !plain.count() || rows1000 != kLargeList || rows10000 != kHugeList) {
        std::fprintf(stderr, "server_bench: a measurement failed: %s\n", qPrintable(error));
        return 2;
    }
    const Load oneWorker = runLoad(port, *small, kManyClients);
    // The new arguments take effect only with the restart. The session in small dates from before
    // it, so the second load run relies on the server still accepting that token.
    server.setExtraArgs(serverArguments(2));
    if (!server.restart()) {
        std::fprintf(stderr, "server_bench: the server did not restart:\n%s\n",
                     qPrintable(server.log()));
        return 2;
    }
    // The port is asked for again instead of reusing the earlier value, as the restart may have
    // changed it.
    const Load twoWorkers = runLoad(server.port(), *small, kManyClients);
    // Everything below works on samples already taken, so the server is no longer needed.
    server.stop();

    std::printf("keldrona-server on loopback, %s, one client (microseconds)\n",
                postgresql ? "PostgreSQL" : "SQLite");
    std::printf("%-34s %7s %10s %10s\n", "scenario", "calls", "p50", "p99");
    printLatency("ping (the cheapest call)", ping);
    printLatency("piGetList, 100 entries", list100);
    printLatency("piGetList, 1,000 entries", list1000);
    printLatency("piGetList, 10,000 entries", list10000);
    printLatency("floor, 1,000 rows", floor1000);
    printLatency("floor, 10,000 rows", floor10000);
    std::printf("\npiGetList of %d entries, server work in process (microseconds)\n", kLargeList);
    printLatency("sealed texts", sealed);
    printLatency("plain texts", plain);
    std::printf("\n%d clients listing %d entries without pause for %d s\n", kManyClients,
                kSmallList, kLoadSeconds);
    std::printf("%-34s %7s %10s %10s %8s %7s\n", "workers", "calls", "p50", "p99", "calls/s",
                "errors");
    for (const auto &[name, load] : {std::pair{"1", &oneWorker}, std::pair{"2", &twoWorkers}})
        std::printf("%-34s %7lld %10.1f %10.1f %8.0f %7d\n", name,
                    static_cast<long long>(load->calls), load->latency.percentile(0.5),
                    load->latency.percentile(0.99), load->perSecond(), load->errors);

    const double p50Ping = ping.percentile(0.5);
    const double p50List = list100.percentile(0.5);
    // Fixed costs such as the round trip are spread over the rows: a p50 of 5,000 us for 1,000
    // entries is 5 us per row. Against a floor of 4 us that gives a ratio of 1.25, within the goal
    // of 1.3.
    const double perRow1000 = list1000.percentile(0.5) / kLargeList;
    const double perRow10000 = list10000.percentile(0.5) / kHugeList;
    const double floorRow1000 = floor1000.percentile(0.5) / kLargeList;
    const double floorRow10000 = floor10000.percentile(0.5) / kHugeList;
    // With 50 clients always waiting on 2 workers, each call queues behind about 25 service times.
    // A one-client p50 of 400 us gives 10,000 us, so p99 may reach 20,000 us.
    const double queueingBound = double(kManyClients) / 2 * p50List;
    std::printf("\nratios\n");
    // The goal texts are literals apart from the comparisons, so a change to kRowGoal or
    // kFloorGoalMicros needs the matching text below changed too.
    printGoal("piGetList 100 entries p50 / ping p50", p50List / p50Ping, "<= 3",
              p50List <= 3 * p50Ping);
    printGoal("1,000 entries: per row / floor per row", perRow1000 / floorRow1000, "<= 1.3",
              perRow1000 <= kRowGoal * floorRow1000);
    printGoal("10,000 entries: per row / floor per row", perRow10000 / floorRow10000, "<= 1.3",
              perRow10000 <= kRowGoal * floorRow10000);
    printGoal("floor per row at 1,000 entries (us)", floorRow1000, "<= 4",
              floorRow1000 <= kFloorGoalMicros);
    printGoal("floor per row at 10,000 entries (us)", floorRow10000, "<= 4",
              floorRow10000 <= kFloorGoalMicros);
    // Compares the cost per row of two list sizes. A ratio near 1 means the cost grows in step
    // with the entries, and a step that is quadratic in them would push it well above 1.2.
    printGoal("per row, 10,000 / 1,000 entries (linear)", perRow10000 / perRow1000, "<= 1.2",
              perRow10000 <= 1.2 * perRow1000);
    printGoal("sealed / plain, server work p50", sealed.percentile(0.5) / plain.percentile(0.5),
              "<= 1.5", sealed.percentile(0.5) <= 1.5 * plain.percentile(0.5));
    printGoal("50 clients: errors, 1 and 2 workers", oneWorker.errors + twoWorkers.errors, "0",
              oneWorker.errors + twoWorkers.errors == 0);
    // The only lower bound among the goals: 1,000 calls/s with one worker asks for at least 1,600
    // with two.
    printGoal("50 clients: calls/s with 2 workers / 1 worker",
              twoWorkers.perSecond() / oneWorker.perSecond(), ">= 1.6",
              twoWorkers.perSecond() >= 1.6 * oneWorker.perSecond());
    printGoal("50 clients, 2 workers: p99 / (50 / 2 x one-client p50)",
              twoWorkers.latency.percentile(0.99) / queueingBound, "<= 2",
              twoWorkers.latency.percentile(0.99) <= 2 * queueingBound);
    std::printf("(floor per row: %.2f us at 1,000 rows, %.2f us at 10,000; piGetList per row: "
                "%.2f and %.2f us)\n",
                floorRow1000, floorRow10000, perRow1000, perRow10000);
    // Exit code 1 means that a goal was missed, while 2, returned further up, means that the
    // measuring itself could not be done.
    return failures == 0 ? 0 : 1;
}
