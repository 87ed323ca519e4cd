/*
 * Runs the real server binary as a separate process and checks how it starts, stops, keeps data,
 * makes backups and reports errors. Some tests drive a TestServer over the network through
 * RawClient and TestAccount, while others use runServer for a single command-line run and inspect
 * its exit code and output. EntryWriter adds load from a second thread, and its list of confirmed
 * identifiers is what the restored backup is compared with. Files made by the tests go into one
 * temporary directory shared by the test object, so their names must not clash.
 */
#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Returns the hash in the first row of users, or an empty string if the database can't be opened
// or has no row, so callers should have created exactly one account.
QString storedCredentialHash(const TestServer &server)
{
    QString hash;
    {
        // The inner braces destroy the query and the handle before removeDatabase runs. Qt warns
        // that a connection is still in use if either one is alive at that point.
        QSqlDatabase db = server.openDatabase("peek");
        QSqlQuery query(db);
        if (db.isOpen() && query.exec("SELECT credential_hash FROM users") && query.next())
            hash = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("peek");
    return hash;
}

struct Run
{
    // Stays -1 when the process did not start, timed out or crashed. Tests for refused starts
    // therefore check for a code above 0, which a crash can't satisfy.
    int exitCode = -1;
    QString out;
    QString err;
};

Run runServer(const QStringList &args)
{
    QProcess process;
    process.start(TestServer::binaryPath(), args);
    Run run;
    // Also false when the binary could not be started. After a timeout the second wait reaps the
    // killed process, so the QProcess isn't destroyed while its child still runs.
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

// Keeps creating entries on its own connection until stopped, and records
// the identifier of every entry the server acknowledged.
class EntryWriter : public QThread
{
public:
    EntryWriter(const TestServer &server, TestAccount account)
        : m_host(server.host())
        , m_port(server.port())
        , m_account(std::move(account))
    {
    }
    // Joins the thread before the members it uses go away, which matters when a failed QVERIFY
    // returns early from the test.
    ~EntryWriter() override { stopAndWait(); }

    // Returns a copy taken under the lock, so the caller holds a fixed snapshot while the thread
    // goes on appending.
    QList<int> acknowledged() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_acknowledged;
    }
    void stopAndWait()
    {
        // The flag is read only between calls, so wait() lasts until the request in progress has
        // returned.
        m_stop = true;
        wait();
    }

protected:
    void run() override
    {
        // Created here rather than as a member so that the connection belongs to the writer
        // thread.
        RawClient client;
        if (!client.connectTo(m_host, m_port) || !m_account.login(client))
            return;
        for (int n = 0; !m_stop; ++n) {
            const QJsonArray values =
                client
                    .call("piCreateNew",
                          {0, m_account.userId, 100, QStringLiteral("entry %1").arg(n), "me",
                           "pass", "", "", "2024-01-01T10:00:00.000", false})
                    .value("values")
                    .toArray();
            // Element 10 of the reply is the success flag and element 0 the new identifier. A
            // missing reply gives an empty array, where at(10) is undefined and reads as false, so
            // nothing is recorded.
            if (values.at(10).toBool()) {
                const QMutexLocker locker(&m_mutex);
                m_acknowledged << values.at(0).toInt();
            }
        }
    }

private:
    QString m_host;
    quint16 m_port;
    TestAccount m_account;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    QList<int> m_acknowledged;
};

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgedDataSurvives_data();
    void acknowledgedDataSurvives();
    void cleanStopExitsWithZero();
    void backupUnderWriteLoadRestores();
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
    // Listing comes before the new login on purpose: it works only if the old session outlived the
    // restart.
    const QJsonArray rows = account->listRows(client);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toArray()[1].toString(), "Kept");
    // The positions differ between the two replies: a listed row has the identifier at 10, a
    // create reply has it at 0.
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

void LifecycleTest::backupUnderWriteLoadRestores()
{
    if (TestServer::storageUnderTest() == TestServer::Storage::PostgreSQL)
        QSKIP("--backup copies SQLite databases; PostgreSQL is backed up with pg_dump");
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    const auto account = TestAccount::createVerified(client, server, "backup@example.org", "cred");
    QVERIFY(account);
    EntryWriter writer(server, *account);
    writer.start();
    // Waits for 20 confirmed entries so that the backup starts while writing is well under way.
    QTRY_VERIFY_WITH_TIMEOUT(writer.acknowledged().size() >= 20, 20000);

    // Taken before the backup starts, so each identifier in it must appear in the copy. If 20 were
    // confirmed here and 23 by the end, only those 20 are required.
    const QList<int> acknowledged = writer.acknowledged();
    const QString backup = m_dir.filePath("backup.db");
    const Run run = runServer({"--backup", backup, "--db", server.databasePath()});
    QTRY_VERIFY(writer.acknowledged().size() > acknowledged.size()); // still writing
    writer.stopAndWait();
    QVERIFY2(run.exitCode == 0 && run.out.contains("backed up to"), qPrintable(run.err));
    // Masking with the two read bits must leave nothing: the backup may not be readable by group
    // or others.
    QCOMPARE(QFileInfo(backup).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // A second backup to the same file is refused rather than overwriting it.
    const Run again = runServer({"--backup", backup, "--db", server.databasePath()});
    QVERIFY(again.exitCode > 0 && again.err.contains("already exists"));

    // Restored: a new server on the copy, with the key file of the first.
    TestServer restored({"--key-file", server.databasePath() + ".key"});
    // Must happen before start(), because QFile::copy refuses to replace an existing file.
    QVERIFY(QFile::copy(backup, restored.databasePath()));
    QVERIFY2(restored.start(), qPrintable(restored.log()));
    RawClient restoredClient;
    QVERIFY(restoredClient.connectTo(restored.host(), restored.port()));
    QVERIFY(account->login(restoredClient));
    QSet<int> found;
    for (const QJsonValue &row : account->listRows(restoredClient))
        found << row.toArray().at(10).toInt();
    for (const int itemId : acknowledged)
        QVERIFY2(found.contains(itemId), qPrintable(QString::number(itemId)));
    QVERIFY(!restored.log().contains("left out of the list"));
}

void LifecycleTest::badStartsFailWithOneLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    const QString dir = m_dir.path();
    QFile notADatabase(dir + "/garbage.db");
    // 8192 bytes of 'x' lack the SQLite header, so the file exists but can't be opened as a
    // database.
    if (notADatabase.open(QIODevice::WriteOnly))
        notADatabase.write(QByteArray(8192, 'x'));
    QFile plainFile(dir + "/plain");
    if (plainFile.open(QIODevice::WriteOnly))
        plainFile.write("x");

    const QStringList base{"--port", "0", "--outbox", dir + "/outbox"};
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    // 99999 is above 65535, the highest TCP port.
    QTest::newRow("bad port") << QStringList{"--port", "99999"} << "--port";
    QTest::newRow("database folder missing")
        << QStringList{"--port", "0", "--db", dir + "/missing/vault.db"} << "cannot use database";
    QTest::newRow("not a database")
        << QStringList{"--port", "0", "--db", dir + "/garbage.db"} << "cannot use database";
    // "plain" is a regular file, so no directory can be created beneath it.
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
    // Trimming drops the final line break, so zero remaining breaks means the message is a single
    // line.
    QCOMPARE(run.err.trimmed().count(u'\n'), 0);
    QVERIFY(!run.out.contains("listening"));
}

void LifecycleTest::busyPortFailsWithOneLine()
{
    QTcpServer occupant;
    // With no port given the system picks a free one, and the occupant holds it until the test
    // returns.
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
          "--smtp-password-file", "KELDRONA_SMTP_PASSWORD", "--backup",
          "--max-connections-per-address", "--max-buffered-mib", "--help"})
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
    const QString hash = storedCredentialHash(server);
    QVERIFY2(hash.startsWith("$argon2id$"), qPrintable(hash));
    // In the Argon2 string m is in KiB, so 65536 means 64 MiB, and t=2 means two passes.
    QVERIFY2(hash.contains("m=65536,t=2"), qPrintable(hash));
    QVERIFY(!server.log().contains("--test-fast-hashing"));
}

std::unique_ptr<QObject> makeLifecycleTest()
{
    return std::make_unique<LifecycleTest>();
}

#include "lifecycletest.moc"
