// Several server instances on one PostgreSQL database, alone and behind
// HAProxy with the example configuration of deploy/: what one instance
// stores or counts, the others see; a client whose instance is killed goes
// on through another one and loses nothing that was acknowledged.
#include "loginthrottle.h"
#include "rawclient.h"
#include "reservedport.h"
#include "tdbxerror.h"
#include "testaccount.h"
#include "testcertificate.h"
#include "testpostgres.h"
#include "testserver.h"
#include "tsqlconnection.h"
#include "ttabledataset.h"
#include "unit_serverfn.h"

#include <QAtomicInt>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// HAProxy reaches the instances from kHost; clients that go straight to an
// instance come from here, so that they are not taken for the balancer.
const QString kDirectClient = QStringLiteral("127.0.0.2");

QString haproxyBinary()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    return onPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                                             {QStringLiteral("/usr/sbin")})
                            : onPath;
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(kHost, port);
    return socket.waitForConnected(200);
}

int callCount(const TestServer &server, const QString &method)
{
    return int(server.log().count(QStringLiteral("call TServerMethodsKD.%1 ").arg(method)));
}

// Two instances on one database with one key file, each serving TLS.
struct InstancePair
{
    std::unique_ptr<TestServer> first;
    std::unique_ptr<TestServer> second;
};

// HAProxy on a free loopback port, in front of the two instances.
class LoadBalancer
{
public:
    bool start(const InstancePair &pair, const QString &logPath)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELDRONA_LISTEN"),
                           QStringLiteral("%1:%2").arg(kHost).arg(m_port.port()));
        environment.insert(QStringLiteral("KELDRONA_VAULT1"),
                           QStringLiteral("%1:%2").arg(kHost).arg(pair.first->port()));
        environment.insert(QStringLiteral("KELDRONA_VAULT2"),
                           QStringLiteral("%1:%2").arg(kHost).arg(pair.second->port()));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(logPath);
        m_process.start(haproxyBinary(), {QStringLiteral("-db"), QStringLiteral("-f"),
                                          QStringLiteral(KELDRONA_HAPROXY_CONFIG)});
        return m_process.waitForStarted();
    }
    ~LoadBalancer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port.port(); }

private:
    ReservedPort m_port; // HAProxy listens on it beside the reservation
    QProcess m_process;
};

} // namespace

class TestScaleOut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionWorksOnEveryInstance();
    void failedLoginsCountOnEveryInstance();
    void clientGoesOnWhenItsInstanceIsKilled();
    void clientsBehindTheBalancerAreThrottledApart();
    void headerFromUntrustedBalancerIsRefused();

private:
    enum class Balancer { Trusted, Untrusted };
    std::optional<InstancePair> startPair(Balancer balancer = Balancer::Trusted);
    bool connectThrough(RawClient &client, const QString &from, const LoadBalancer &balancer) const;
    std::optional<TestAccount> makeAccount(const TestServer &server, const QString &email);
    bool connectTo(RawClient &client, const TestServer &server) const;

    QTemporaryDir m_dir;
};

void TestScaleOut::initTestCase()
{
    if (TestPostgres::binaryFolder().isEmpty())
        QSKIP("PostgreSQL is not installed (no initdb and pg_ctl; Debian package postgresql, "
              "installed by scripts/setup-deps): the scale-out tests need it");
    if (haproxyBinary().isEmpty())
        QSKIP("HAProxy is not installed (Debian package haproxy, installed by "
              "scripts/setup-deps): the scale-out tests need it");
    QVERIFY(m_dir.isValid());
    QVERIFY(MakeTestCertificate(m_dir.path(), QStringLiteral("server"), kHost));
}

// Each pair gets a database of its own, so that what one test counts (failed
// logins of the loopback address) does not reach another.
std::optional<InstancePair> TestScaleOut::startPair(Balancer balancer)
{
    QString error;
    TestPostgres *postgres = TestPostgres::shared(&error);
    const QString url = postgres ? postgres->createDatabase(&error) : QString();
    if (url.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return std::nullopt;
    }
    QStringList options{QStringLiteral("--tls-cert"), m_dir.filePath(QStringLiteral("server.pem")),
                        QStringLiteral("--tls-key"), m_dir.filePath(QStringLiteral("server.key"))};
    if (balancer == Balancer::Trusted)
        options << QStringLiteral("--trusted-proxy") << kHost;
    InstancePair pair{std::make_unique<TestServer>(options), std::make_unique<TestServer>(options)};
    pair.first->useDatabase(url, pair.first->databasePath() + QStringLiteral(".key"));
    pair.second->shareStorageWith(*pair.first);
    for (TestServer *server : {pair.first.get(), pair.second.get()}) {
        if (!server->start()) {
            qWarning("%s", qPrintable(server->log()));
            return std::nullopt;
        }
    }
    return pair;
}

bool TestScaleOut::connectTo(RawClient &client, const TestServer &server) const
{
    return client.connectEncryptedFrom(
        kDirectClient, kHost, server.port(),
        QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("server.pem"))));
}

bool TestScaleOut::connectThrough(RawClient &client, const QString &from,
                                  const LoadBalancer &balancer) const
{
    return client.connectEncryptedFrom(
        from, kHost, balancer.port(),
        QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("server.pem"))));
}

std::optional<TestAccount> TestScaleOut::makeAccount(const TestServer &server, const QString &email)
{
    RawClient client;
    if (!connectTo(client, server))
        return std::nullopt;
    return TestAccount::createVerified(client, server, email, QStringLiteral("credential"));
}

void TestScaleOut::sessionWorksOnEveryInstance()
{
    const auto pair = startPair();
    QVERIFY(pair);
    const auto account = makeAccount(*pair->first, QStringLiteral("both@example.org"));
    QVERIFY(account);
    RawClient first;
    QVERIFY(connectTo(first, *pair->first));
    QVERIFY(account->login(first));

    // The session made on the first instance is good on the second one, and
    // what the second stores, the first lists.
    RawClient second;
    QVERIFY(connectTo(second, *pair->second));
    second.setSession(first.session());
    const QJsonObject created =
        second.call(QStringLiteral("piCreateNew"),
                    {0, account->userId, 101, QStringLiteral("Shared"), QStringLiteral("me"),
                     QStringLiteral("pass"), QString(), QString(),
                     QStringLiteral("2024-01-01T10:00:00.000"), true});
    QVERIFY2(created.value(QStringLiteral("values")).toArray().at(10).toBool(),
             qPrintable(QJsonDocument(created).toJson()));
    const QJsonArray rows = account->listRows(first);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toArray().at(1).toString(), QStringLiteral("Shared"));
}

void TestScaleOut::failedLoginsCountOnEveryInstance()
{
    const auto pair = startPair();
    QVERIFY(pair);
    const auto account = makeAccount(*pair->first, QStringLiteral("guessed@example.org"));
    QVERIFY(account);
    RawClient first;
    RawClient second;
    QVERIFY(connectTo(first, *pair->first));
    QVERIFY(connectTo(second, *pair->second));

    // The free failures, spread over both instances: each is refused as wrong.
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        RawClient &client = i % 2 == 0 ? first : second;
        const QJsonObject reply =
            client.call(QStringLiteral("AccountLogin"), {account->email, QStringLiteral("wrong")});
        QVERIFY2(!reply.contains(QStringLiteral("error")),
                 qPrintable(QJsonDocument(reply).toJson()));
    }
    // Together they hold the address back: the right credential is refused on both.
    for (RawClient *client : {&first, &second}) {
        const QJsonObject reply =
            client->call(QStringLiteral("AccountLogin"), {account->email, account->credential});
        QVERIFY2(reply.value(QStringLiteral("error"))
                     .toString()
                     .startsWith(QStringLiteral("Too many failed logins")),
                 qPrintable(QJsonDocument(reply).toJson()));
    }
}

void TestScaleOut::clientGoesOnWhenItsInstanceIsKilled()
{
    auto pair = startPair();
    QVERIFY(pair);
    LoadBalancer balancer;
    QVERIFY(balancer.start(*pair, m_dir.filePath(QStringLiteral("haproxy.log"))));
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(balancer.port()), 10000);
    const auto account = makeAccount(*pair->first, QStringLiteral("lasting@example.org"));
    QVERIFY(account);

    // The client as the application uses it: it reconnects before every
    // command (initDSSConnection) and keeps its session across connections.
    constexpr int kCalls = 16;
    QAtomicInt acknowledged;
    QStringList acknowledgedTitles;
    QStringList failures;
    bool failedAfterFirstFailure = false;
    std::unique_ptr<QThread> client(QThread::create([&] {
        TSQLConnection connection;
        connection.SetParam(QStringLiteral("HostName"), kHost);
        connection.SetParam(QStringLiteral("Port"), QString::number(balancer.port()));
        connection.SetParam(QStringLiteral("ServerCertificate"),
                            m_dir.filePath(QStringLiteral("server.pem")));
        connection.SetCallTimeout(std::chrono::seconds(10));
        const auto command = [&](const std::function<void(TServerMethodsKDClient &)> &call) {
            connection.Close();
            connection.Open();
            TServerMethodsKDClient proxy(connection.DBXConnection());
            call(proxy);
        };
        try {
            // The proxy owns the login table it returns.
            command([&](TServerMethodsKDClient &proxy) {
                proxy.AccountLogin(account->email, account->credential);
            });
        } catch (const TDBXError &error) {
            failures << QStringLiteral("login: %1").arg(QString::fromUtf8(error.what()));
            return;
        }
        for (int i = 0; i < kCalls; ++i) {
            const QString title = QStringLiteral("Entry %1").arg(i);
            try {
                command([&](TServerMethodsKDClient &proxy) {
                    int itemId = 0;
                    if (proxy.piCreateNew(itemId, account->userId, 101, title, QStringLiteral("me"),
                                          QStringLiteral("pass"), QString(), QString(),
                                          QDateTime::currentDateTime(), false)) {
                        acknowledgedTitles << title;
                        acknowledged.fetchAndAddOrdered(1);
                    }
                });
            } catch (const TDBXError &error) {
                failedAfterFirstFailure = failedAfterFirstFailure || !failures.isEmpty();
                failures << QStringLiteral("%1: %2").arg(title, QString::fromUtf8(error.what()));
            }
        }
    }));
    client->start();
    // Mid-run, the instance that has served more of the calls dies at once.
    QTRY_VERIFY_WITH_TIMEOUT(acknowledged.loadAcquire() >= 6, 60000);
    TestServer &victim = callCount(*pair->first, QStringLiteral("piCreateNew")) >=
                                 callCount(*pair->second, QStringLiteral("piCreateNew"))
                             ? *pair->first
                             : *pair->second;
    TestServer &survivor = &victim == pair->first.get() ? *pair->second : *pair->first;
    victim.kill();
    QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), 120000);

    // At most the call under way when it died failed; the next one went
    // through the other instance, and so did everything after it.
    QVERIFY2(failures.size() <= 1 && !failedAfterFirstFailure, qPrintable(failures.join('\n')));
    QVERIFY(acknowledgedTitles.size() >= kCalls - 1);
    QVERIFY(callCount(survivor, QStringLiteral("piCreateNew")) > 0);

    // Everything acknowledged is stored; the session still works.
    RawClient reader;
    QVERIFY(connectTo(reader, survivor));
    QVERIFY(account->login(reader));
    const QJsonArray rows = account->listRows(reader);
    QStringList stored;
    for (const QJsonValue &row : rows)
        stored << row.toArray().at(1).toString();
    for (const QString &title : std::as_const(acknowledgedTitles))
        QVERIFY2(stored.contains(title), qPrintable(title));
    QVERIFY(stored.size() <= kCalls);
}

// The instances see each client's own address in the balancer's header: one
// client's failures hold back that client alone.
void TestScaleOut::clientsBehindTheBalancerAreThrottledApart()
{
    const auto pair = startPair();
    QVERIFY(pair);
    LoadBalancer balancer;
    QVERIFY(balancer.start(*pair, m_dir.filePath(QStringLiteral("haproxy-apart.log"))));
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(balancer.port()), 10000);
    const auto account = makeAccount(*pair->first, QStringLiteral("apart@example.org"));
    QVERIFY(account);

    RawClient guesser;
    QTRY_VERIFY_WITH_TIMEOUT(connectThrough(guesser, QStringLiteral("127.0.0.3"), balancer), 10000);
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        QVERIFY(!guesser.call(QStringLiteral("AccountLogin"), {account->email, QStringLiteral("x")})
                     .contains(QStringLiteral("error")));
    const QJsonObject held =
        guesser.call(QStringLiteral("AccountLogin"), {account->email, account->credential});
    QVERIFY2(held.value(QStringLiteral("error"))
                 .toString()
                 .startsWith(QStringLiteral("Too many failed logins")),
             qPrintable(QJsonDocument(held).toJson()));

    RawClient owner;
    QVERIFY(connectThrough(owner, QStringLiteral("127.0.0.4"), balancer));
    QVERIFY(account->login(owner));
    const QString log = pair->first->log() + pair->second->log();
    QVERIFY2(log.contains(QStringLiteral("with a wrong credential (user %1, from 127.0.0.3)")
                              .arg(account->userId)),
             qPrintable(log));
}

// Instances that do not trust the balancer take its header for the start of
// a handshake that never comes: no client is served through it.
void TestScaleOut::headerFromUntrustedBalancerIsRefused()
{
    const auto pair = startPair(Balancer::Untrusted);
    QVERIFY(pair);
    LoadBalancer balancer;
    QVERIFY(balancer.start(*pair, m_dir.filePath(QStringLiteral("haproxy-untrusted.log"))));
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(balancer.port()), 10000);
    RawClient client;
    QVERIFY(!connectThrough(client, QStringLiteral("127.0.0.3"), balancer));
    const QString refusal = QStringLiteral(
        "TLS handshake with 127.0.0.1 failed: a PROXY header, but the peer is not a trusted "
        "balancer (--trusted-proxy)");
    QTRY_VERIFY_WITH_TIMEOUT((pair->first->log() + pair->second->log()).contains(refusal), 10000);
}

QTEST_GUILESS_MAIN(TestScaleOut)
#include "test_scaleout.moc"
