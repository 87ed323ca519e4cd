#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Runs the real keldrona-server on a free loopback port with its own
// temporary database and outbox folder. Everything it prints (stdout and
// stderr) goes to a log file that log() reads back.
class TestServer
{
public:
    static constexpr int kStartTimeoutMs = 10000;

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

    bool start();   // waits up to kStartTimeoutMs for the listening line
    void stop();    // SIGTERM, then wait
    void kill();    // SIGKILL, then wait
    bool restart(); // stop, then start on the same database and outbox
    // As restart(), but listening on the port of the last start again, so that
    // clients configured for it find the server back.
    bool restartOnSamePort();

    QString host() const;
    quint16 port() const;
    QString databasePath() const;
    QString outboxPath() const;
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

    QStringList m_extraArgs;
    bool m_fastHashing = true;
    QString m_timeZone;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_requestedPort = 0; // 0: any free port
    int m_lastExitCode = 0;
};
