#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

namespace {

QString storedCredentialHash(const QString &databasePath)
{
    QString hash;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "peek");
        db.setDatabaseName(databasePath);
        QSqlQuery query(db);
        if (db.open() && query.exec("SELECT credential_hash FROM users") && query.next())
            hash = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("peek");
    return hash;
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runServer(const QStringList &args)
{
    QProcess process;
    process.start(TestServer::binaryPath(), args);
    Run run;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgedDataSurvives_data();
    void acknowledgedDataSurvives();
    void cleanStopExitsWithZero();
    void badStartsFailWithOneLine_data();
    void badStartsFailWithOneLine();
    void busyPortFailsWithOneLine();
    void helpListsTheOptions();
    void productionHashingUsesInteractiveLimits();

private:
    QTemporaryDir m_dir;
};

void LifecycleTest::acknowledgedDataSurvives_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("restart") << false;
    QTest::newRow("kill") << true;
}

void LifecycleTest::acknowledgedDataSurvives()
{
    QFETCH(bool, killed);
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    const auto account = TestAccount::createVerified(client, server, "keep@example.org", "cred");
    QVERIFY(account);
    QVERIFY(account->login(client));
    const QJsonArray created =
        client
            .call("piCreateNew", {0, account->userId, 102, "Kept", "me", "pass", "", "",
                                  "2024-01-01T10:00:00.000", true})
            .value("values")
            .toArray();
    QCOMPARE(created.at(10).toBool(), true);

    if (killed) {
        server.kill();
        QVERIFY2(server.start(), qPrintable(server.log()));
    } else {
        QVERIFY2(server.restart(), qPrintable(server.log()));
    }
    // The session and the entry are both still there.
    QVERIFY(client.connectTo(server.host(), server.port()));
    const QJsonArray rows = account->listRows(client);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toArray()[1].toString(), "Kept");
    QCOMPARE(rows[0].toArray()[10].toInt(), created.at(0).toInt());
    QVERIFY(account->login(client));
}

void LifecycleTest::cleanStopExitsWithZero()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    QVERIFY(TestAccount::createVerified(client, server, "stop@example.org", "cred"));
    server.stop();
    QCOMPARE(server.lastExitCode(), 0);
    QVERIFY(server.log().contains("shutting down"));
}

void LifecycleTest::badStartsFailWithOneLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    const QString dir = m_dir.path();
    QFile notADatabase(dir + "/garbage.db");
    if (notADatabase.open(QIODevice::WriteOnly))
        notADatabase.write(QByteArray(8192, 'x'));
    QFile plainFile(dir + "/plain");
    if (plainFile.open(QIODevice::WriteOnly))
        plainFile.write("x");

    const QStringList base{"--port", "0", "--outbox", dir + "/outbox"};
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("bad port") << QStringList{"--port", "99999"} << "--port";
    QTest::newRow("database folder missing")
        << QStringList{"--port", "0", "--db", dir + "/missing/vault.db"} << "cannot use database";
    QTest::newRow("not a database")
        << QStringList{"--port", "0", "--db", dir + "/garbage.db"} << "cannot use database";
    QTest::newRow("outbox under a file")
        << QStringList{"--port", "0", "--db", dir + "/ok.db", "--outbox", dir + "/plain/outbox"}
        << "outbox";
}

void LifecycleTest::badStartsFailWithOneLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Run run = runServer(args);
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QCOMPARE(run.err.trimmed().count(u'\n'), 0);
    QVERIFY(!run.out.contains("listening"));
}

void LifecycleTest::busyPortFailsWithOneLine()
{
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost));
    const Run run = runServer({"--port", QString::number(occupant.serverPort()), "--db",
                               m_dir.filePath("busy.db"), "--outbox", m_dir.filePath("outbox")});
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.err.contains("cannot listen on 127.0.0.1:"), qPrintable(run.err));
    QCOMPARE(run.err.trimmed().count(u'\n'), 0);
}

void LifecycleTest::helpListsTheOptions()
{
    const Run run = runServer({"--help"});
    QCOMPARE(run.exitCode, 0);
    for (const char *option :
         {"--listen", "--port", "--db", "--outbox", "--smtp-url", "--smtp-from", "--smtp-user",
          "--smtp-password-file", "KELDRONA_SMTP_PASSWORD", "--help"})
        QVERIFY2(run.out.contains(QLatin1StringView(option)), option);
}

void LifecycleTest::productionHashingUsesInteractiveLimits()
{
    TestServer server;
    server.useProductionHashing();
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    const auto account = TestAccount::createVerified(client, server, "real@example.org", "strong");
    QVERIFY(account);
    QVERIFY(account->login(client));
    const QString hash = storedCredentialHash(server.databasePath());
    QVERIFY2(hash.startsWith("$argon2id$"), qPrintable(hash));
    QVERIFY2(hash.contains("m=65536,t=2"), qPrintable(hash));
    QVERIFY(!server.log().contains("--test-fast-hashing"));
}

std::unique_ptr<QObject> makeLifecycleTest()
{
    return std::make_unique<LifecycleTest>();
}

#include "lifecycletest.moc"
