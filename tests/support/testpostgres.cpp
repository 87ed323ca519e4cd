/*
 * Builds and runs a private PostgreSQL cluster through its command line tools. start() creates the
 * data folder, starts the server with pg_ctl and then launches the keeper, a shell whose standard
 * input is a pipe from this process. stop() only closes that pipe and waits, and the keeper shuts
 * the server down. Commands on the server's files go through asOwner(), so they share one user
 * whether or not the tests run as root. createDatabase() needs a started server.
 */
#include "testpostgres.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace {

// The role initdb creates; trust authentication lets it connect without a password.
const QString kSuperUser = QStringLiteral("keldrona");

bool hasTools(const QDir &folder)
{
    // isExecutable() is false for a missing file as well, so a folder lacking either tool is
    // rejected.
    return QFileInfo(folder.filePath(QStringLiteral("initdb"))).isExecutable() &&
           QFileInfo(folder.filePath(QStringLiteral("pg_ctl"))).isExecutable();
}

// PostgreSQL refuses to run as root; the unprivileged "nobody" owns the
// server and its files then.
std::optional<passwd> unprivilegedUser()
{
    if (geteuid() != 0)
        return std::nullopt;
    const passwd *user = getpwnam("nobody");
    // Only the numeric ids should be read from the copy: its strings still point into storage that
    // getpwnam() may reuse. Without a user "nobody" the result is empty, and commands run
    // unchanged.
    return user ? std::optional<passwd>(*user) : std::nullopt;
}

// The command line that runs program as the owner of the server's files.
QStringList asOwner(const QString &program, const QStringList &args)
{
    const auto user = unprivilegedUser();
    if (!user)
        return QStringList{program} + args;
    // Root's supplementary groups must not carry over to the new user. The "--" ends setpriv's own
    // options, so that ones like "-D" reach the program.
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(user->pw_uid),
                       QStringLiteral("--regid=%1").arg(user->pw_gid),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--"),
                       program} +
           args;
}

std::unique_ptr<TestPostgres> &sharedInstance()
{
    static std::unique_ptr<TestPostgres> instance;
    return instance;
}

void stopShared()
{
    sharedInstance().reset();
}

} // namespace

TestPostgres::~TestPostgres()
{
    stop();
}

QString TestPostgres::binaryFolder()
{
    // Debian keeps the tools of each major version in its own folder.
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Numeric comparison puts 15 ahead of 9.6, where plain text order would do the opposite. The
    // newest version that has both tools is then found first.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(),
              [&](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    for (const QString &version : std::as_const(versions)) {
        const QDir folder(QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version));
        if (hasTools(folder))
            return folder.path();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    if (!onPath.isEmpty() && hasTools(QFileInfo(onPath).dir()))
        return QFileInfo(onPath).absolutePath();
    return {};
}

TestPostgres *TestPostgres::shared(QString *error)
{
    // Keeps the reason of a failed first start, so later calls return nullptr with the same text
    // instead of trying again. After a success it stays empty.
    static QString failure;
    std::unique_ptr<TestPostgres> &instance = sharedInstance();
    if (!instance && failure.isEmpty()) {
        auto started = std::make_unique<TestPostgres>();
        if (started->start(&failure)) {
            instance = std::move(started);
            // Post routines run when the application object is destroyed, earlier than static
            // destructors, so QProcess can still be used to stop the server.
            qAddPostRoutine(stopShared);
        }
    }
    *error = failure;
    return instance.get();
}

QString TestPostgres::dataFolder() const
{
    return m_dir.filePath(QStringLiteral("pg/data"));
}

QString TestPostgres::serverLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("pg/server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestPostgres::runAsOwner(const QString &program, const QStringList &args, QString *error)
{
    QProcess process;
    // The folder the tests were started in may be closed to "nobody"; this one can be entered.
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The first element is setpriv when running as root, otherwise the program itself.
    const QStringList command = asOwner(program, args);
    process.start(command.first(), command.mid(1));
    const bool finished = process.waitForFinished(kCommandTimeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!finished)
        process.kill();
    *error = QStringLiteral("%1 failed: %2%3")
                 .arg(QFileInfo(program).fileName(), QString::fromUtf8(process.readAll()).trimmed(),
                      process.errorString());
    return false;
}

bool TestPostgres::initialise(QString *error)
{
    const QString tools = binaryFolder();
    if (tools.isEmpty()) {
        *error = QStringLiteral("initdb and pg_ctl not found (Debian package postgresql)");
        return false;
    }
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("pg"))) {
        *error = QStringLiteral("cannot make a temporary folder for PostgreSQL");
        return false;
    }
    if (const auto user = unprivilegedUser()) {
        // QTemporaryDir gives access to its owner alone. Execute permission for the others lets
        // "nobody" pass through to the pg folder without being able to list this one.
        QFile(m_dir.path())
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                            QFile::ExeGroup | QFile::ExeOther);
        // This has to come before initdb, which creates the data folder inside pg as the new
        // owner. The server log goes there too.
        if (chown(QFile::encodeName(m_dir.filePath(QStringLiteral("pg"))).constData(), user->pw_uid,
                  user->pw_gid) != 0) {
            *error = QStringLiteral("cannot hand the PostgreSQL folder to user nobody");
            return false;
        }
    }
    // The C locale keeps text ordering the same on every machine, and --no-sync skips flushing
    // files that are thrown away anyway.
    return runAsOwner(tools + QStringLiteral("/initdb"),
                      {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), kSuperUser,
                       QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"),
                       QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")},
                      error);
}

bool TestPostgres::startServer(QString *error)
{
    // Durability is not under test here: the tests kill servers, never the
    // database.
    const QString settings =
        QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories='' "
                       "-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                       "-c max_connections=200")
            .arg(m_port.port());
    // With -w pg_ctl returns once the server is ready or 30 seconds have passed. That is below
    // kCommandTimeoutMs, so its own message is reported before runAsOwner() gives up. The empty
    // socket directory setting leaves TCP as the only way in and needs no system folder to be
    // writable.
    if (runAsOwner(binaryFolder() + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"),
                    QStringLiteral("30"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
                    m_dir.filePath(QStringLiteral("pg/server.log")), QStringLiteral("-o"),
                    settings},
                   error))
        return true;
    *error += QStringLiteral("\n") + serverLog();
    return false;
}

bool TestPostgres::start(QString *error)
{
    if (!initialise(error) || !startServer(error))
        return false;
    // Stops the server when this process closes the pipe: in stop(), or when
    // the process ends in any other way.
    const QString pgCtl = binaryFolder() + QStringLiteral("/pg_ctl");
    // cat blocks until the pipe closes, then exec turns the shell into pg_ctl. After the script,
    // sh takes the next argument as $0 and the one after it as $1, here pg_ctl's path and the data
    // folder, so neither needs quoting. Immediate mode skips the shutdown checkpoint, which does
    // not matter for discarded data.
    const QStringList keeper = asOwner(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("cat >/dev/null; exec \"$0\" stop -D \"$1\" -m immediate >/dev/null 2>&1"),
         pgCtl, dataFolder()});
    m_keeper = std::make_unique<QProcess>();
    m_keeper->setWorkingDirectory(m_dir.path());
    m_keeper->start(keeper.first(), keeper.mid(1));
    if (!m_keeper->waitForStarted(kCommandTimeoutMs)) {
        *error =
            QStringLiteral("cannot start the PostgreSQL keeper: %1").arg(m_keeper->errorString());
        // The server is already up, and stop() does nothing without a keeper, so it must be
        // stopped here. runAsOwner() writes to error only when it fails, so the reason above
        // otherwise survives.
        m_keeper.reset();
        runAsOwner(pgCtl, {QStringLiteral("stop"), QStringLiteral("-D"), dataFolder()}, error);
        return false;
    }
    return true;
}

void TestPostgres::stop()
{
    // Makes repeated calls harmless, such as an explicit stop() followed by the destructor.
    if (!m_keeper)
        return;
    m_keeper->closeWriteChannel();
    // Because of the exec, waiting for the keeper also waits for pg_ctl to finish. The temporary
    // folder is removed only after the destructor's body, when the server should no longer be
    // using it.
    if (!m_keeper->waitForFinished(kCommandTimeoutMs))
        m_keeper->kill();
    m_keeper.reset();
}

QString TestPostgres::createDatabase(QString *error)
{
    // The counter advances even if creation fails, so a name is not used twice: vault1, vault2 and
    // so on.
    const QString name = QStringLiteral("vault%1").arg(++m_databases);
    const QString connectionName = QStringLiteral("keldrona-test-postgres");
    bool created = false;
    {
        // The inner scope destroys db and query before removeDatabase(), which would otherwise
        // warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port.port());
        db.setUserName(kSuperUser);
        db.setDatabaseName(QStringLiteral("postgres"));
        QSqlQuery query(db);
        // A file copy of the template is the quickest way to a fresh database.
        created = db.open() &&
                  query.exec(QStringLiteral("CREATE DATABASE %1 STRATEGY FILE_COPY").arg(name));
        if (!created)
            *error = QStringLiteral("cannot create database %1: %2")
                         .arg(name, db.isOpen() ? query.lastError().text() : db.lastError().text());
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!created)
        return {};
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(kSuperUser)
        .arg(m_port.port())
        .arg(name);
}
