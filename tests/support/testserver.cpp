/*
 * Runs the server binary as a child process and learns about it from what it writes: the port from
 * its log, the codes from mails in its outbox. start() settles the storage, launches the process
 * and polls the log for the listening line; stop() and kill() end it and record the exit code.
 * Database, log and outbox outlast each process, so a restart continues with the same data.
 */
#include "testserver.h"

#include "testpostgres.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

// m_dir must stay declared before the two paths: members are initialised in declaration order, and
// both paths are built from it.
TestServer::TestServer(QStringList extraArgs)
    : m_extraArgs(std::move(extraArgs))
    , m_databasePath(m_dir.filePath(QStringLiteral("vault.db")))
    , m_outboxPath(m_dir.filePath(QStringLiteral("outbox")))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("outbox"));
}

TestServer::Storage TestServer::storageUnderTest()
{
    // Any value other than exactly "postgresql", or none, selects SQLite.
    return qEnvironmentVariable("KELDRONA_TEST_STORAGE") == QStringLiteral("postgresql")
               ? Storage::PostgreSQL
               : Storage::SQLite;
}

TestServer::~TestServer()
{
    stop();
}

void TestServer::useProductionHashing()
{
    m_fastHashing = false;
}

void TestServer::useDatabase(const QString &url, const QString &keyFilePath)
{
    m_databaseUrl = url;
    m_keyFilePath = keyFilePath;
}

void TestServer::shareStorageWith(const TestServer &other)
{
    // On PostgreSQL the other server must already have a URL, from its first start or
    // useDatabase(). With an empty one this server would make a database of its own.
    m_databaseUrl = other.m_databaseUrl;
    m_keyFilePath = other.keyFilePath();
    m_outboxPath = other.outboxPath();
    m_databasePath = other.databasePath();
}

// On PostgreSQL each server gets a database of its own, made at its first start.
bool TestServer::prepareDatabase()
{
    // A URL that is already set comes from useDatabase(), from sharing or from an earlier start;
    // keeping it is what lets a restart find its data.
    if (!m_databaseUrl.isEmpty() || storageUnderTest() != Storage::PostgreSQL)
        return true;
    QString error;
    TestPostgres *postgres = TestPostgres::shared(&error);
    if (postgres)
        m_databaseUrl = postgres->createDatabase(&error);
    if (m_databaseUrl.isEmpty()) {
        // start() can only return false, so the reason goes to the server log, where log() shows
        // it.
        QFile log(logPath());
        if (log.open(QIODevice::Append))
            log.write("test PostgreSQL server: " + error.toUtf8() + '\n');
        return false;
    }
    m_keyFilePath = m_dir.filePath(QStringLiteral("vault.key"));
    return true;
}

QStringList TestServer::storageArguments() const
{
    // No key file is passed for SQLite; keyFilePath() then derives its answer from the database
    // path.
    if (m_databaseUrl.isEmpty())
        return {QStringLiteral("--db"), databasePath()};
    return {QStringLiteral("--database"), m_databaseUrl, QStringLiteral("--key-file"),
            m_keyFilePath};
}

QString TestServer::logPath() const
{
    return m_dir.filePath(QStringLiteral("server.log"));
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 TestServer::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

bool TestServer::start()
{
    if (isRunning())
        return true;
    if (!prepareDatabase())
        return false;
    // The log is appended to across starts. Searching from its present end keeps the listening
    // line of an earlier run, with its old port, from being matched.
    const qint64 logStart = QFileInfo(logPath()).size();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(logPath(), QIODevice::Append);
    if (!m_timeZone.isEmpty()) {
        // A process environment set explicitly replaces the inherited one, so it starts as a full
        // copy.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), m_timeZone);
        m_process->setProcessEnvironment(environment);
    }
    // With port 0 the system picks a free one, and the real number is read from the log below.
    QStringList args{QStringLiteral("--listen"), host(),
                     QStringLiteral("--port"),   QString::number(m_requestedPort),
                     QStringLiteral("--outbox"), outboxPath()};
    args += storageArguments();
    if (m_fastHashing)
        args << QStringLiteral("--test-fast-hashing");
    m_process->start(binaryPath(), args + m_extraArgs);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return false;

    static const QRegularExpression listening(
        QStringLiteral("^keldrona-server listening on [^\\n]*:(\\d+)$"),
        QRegularExpression::MultilineOption);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(logPath());
        if (file.open(QIODevice::ReadOnly) && file.seek(logStart)) {
            const QRegularExpressionMatch match =
                listening.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch()) {
                m_port = static_cast<quint16>(match.captured(1).toUInt());
                return true;
            }
        }
        // This wait is also the pause between two looks at the log. It returns early when the
        // server exits, so a failed start is reported at once rather than at the deadline.
        if (m_process->waitForFinished(20)) {
            recordExit();
            return false;
        }
    }
    // The server is alive but never reported a port; killing it leaves isRunning() false for the
    // next start().
    kill();
    return false;
}

void TestServer::stop()
{
    // A server that ended earlier keeps the exit code recorded before.
    if (!isRunning())
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStartTimeoutMs)) {
        kill();
        return;
    }
    recordExit();
}

void TestServer::recordExit()
{
    // An exit code means nothing after a crash, so -1 stands for it.
    m_lastExitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void TestServer::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(kStartTimeoutMs);
    m_lastExitCode = -1;
}

bool TestServer::restart()
{
    stop();
    return start();
}

bool TestServer::restartOnSamePort()
{
    stop();
    // m_port survives stop(), so it still holds the last port. The request is cleared again after
    // the start, so that a later plain start() gets any free port.
    m_requestedPort = m_port;
    const bool started = start();
    m_requestedPort = 0;
    return started;
}

QString TestServer::binaryPath()
{
    return QStringLiteral(KELDRONA_SERVER_BINARY);
}

QString TestServer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 TestServer::port() const
{
    return m_port;
}

QString TestServer::databasePath() const
{
    return m_databasePath;
}

QString TestServer::keyFilePath() const
{
    return m_keyFilePath.isEmpty() ? databasePath() + QStringLiteral(".key") : m_keyFilePath;
}

QString TestServer::outboxPath() const
{
    return m_outboxPath;
}

QSqlDatabase TestServer::openDatabase(const QString &connectionName) const
{
    if (m_databaseUrl.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(databasePath());
        // The server may hold a lock on the same file; this waits up to ten seconds for it instead
        // of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        db.open();
        return db;
    }
    const QUrl url(m_databaseUrl);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(url.host());
    db.setPort(url.port());
    db.setUserName(url.userName());
    // The URL's path begins with a slash: "/vault1" becomes "vault1".
    db.setDatabaseName(url.path().mid(1));
    db.open();
    return db;
}

QString TestServer::latestCodeFor(const QString &email) const
{
    // Outbox file names sort by the time they were written.
    QStringList names = QDir(outboxPath()).entryList({QStringLiteral("*.eml")}, QDir::Files);
    std::sort(names.begin(), names.end(), std::greater<>());
    // The word boundaries demand exactly six digits, so a longer number such as 1234567 does not
    // match in part.
    static const QRegularExpression code(QStringLiteral("\\b(\\d{6})\\b"));
    for (const QString &name : std::as_const(names)) {
        QFile file(QDir(outboxPath()).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const qsizetype bodyStart = text.indexOf(QStringLiteral("\r\n\r\n"));
        const QString headers = text.left(bodyStart);
        // Escaping keeps the dots of an address from matching any character, and the anchors rule
        // out longer addresses that contain it. The optional \r is there because $ matches only
        // before the \n of a CRLF line end.
        const QRegularExpression to(
            QStringLiteral("^To: %1\\r?$").arg(QRegularExpression::escape(email)),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        // A mail without the blank line after its headers is skipped, since its body cannot be
        // told apart.
        if (bodyStart < 0 || !to.match(headers).hasMatch())
            continue;
        // Only the body is searched, as headers may hold six-digit numbers too. A mail without a
        // code lets the search go on to older ones.
        const QRegularExpressionMatch match = code.match(text.mid(bodyStart));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

QString TestServer::log() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
