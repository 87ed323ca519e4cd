#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Runs the real keldrona-server on a free loopback port with its own
// temporary database and outbox folder. Everything it prints (stdout and
// stderr) goes to a log file that log() reads back. The database is a SQLite
// file, or with KELDRONA_TEST_STORAGE=postgresql a new database on a
// PostgreSQL server that the test process starts for itself.
class TestServer
{
public:
    static constexpr int kStartTimeoutMs = 10000;

    enum class Storage { SQLite, PostgreSQL };
    // The storage this test run was asked for.
    static Storage storageUnderTest();

    explicit TestServer(QStringList extraArgs = {});
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Tests run with the weakest Argon2id limits (a test-only server option)
    // unless this is called before start().
    void useProductionHashing();
    // Runs the server in this time zone (the TZ variable, "Asia/Tokyo")
    // from the next start() on.
    void setTimeZone(const QString &zone) { m_timeZone = zone; }
    // Replaces the options given at construction from the next start() on.
    void setExtraArgs(QStringList args) { m_extraArgs = std::move(args); }
    // Runs on this PostgreSQL database with this key file instead (before start()).
    void useDatabase(const QString &url, const QString &keyFilePath);
    // Another instance on the same database, key file and outbox (before start()).
    void shareStorageWith(const TestServer &other);

    bool start();   // waits up to kStartTimeoutMs for the listening line
    void stop();    // SIGTERM, then wait
    void kill();    // SIGKILL, then wait
    bool restart(); // stop, then start on the same database and outbox
    // As restart(), but listening on the port of the last start again, so that
    // clients configured for it find the server back.
    bool restartOnSamePort();

    QString host() const;
    quint16 port() const;
    // The SQLite file (unused on PostgreSQL).
    QString databasePath() const;
    // The PostgreSQL database's URL; empty on SQLite.
    QString databaseUrl() const { return m_databaseUrl; }
    QString keyFilePath() const;
    QString outboxPath() const;
    // A connection of the test's own to the server's database, to look at or
    // change what is stored; the caller removes it by that name.
    QSqlDatabase openDatabase(const QString &connectionName) const;
    // The newest six-digit code mailed to that address (letter case
    // ignored), or empty.
    QString latestCodeFor(const QString &email) const;
    QString log() const;
    // Exit code of the last stop(), or of a start() that ended with the
    // server; -1 when the server crashed or was killed.
    int lastExitCode() const { return m_lastExitCode; }
    bool isRunning() const;
    qint64 processId() const; // 0 when not running
    static QString binaryPath();

private:
    QString logPath() const;
    void recordExit();
    bool prepareDatabase();
    QStringList storageArguments() const;

    QStringList m_extraArgs;
    bool m_fastHashing = true;
    QString m_timeZone;
    QTemporaryDir m_dir;
    QString m_databaseUrl;
    QString m_keyFilePath;
    QString m_databasePath;
    QString m_outboxPath;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_requestedPort = 0; // 0: any free port
    int m_lastExitCode = 0;
};
