// keldrona-cli as a script runs it: a copy of the program beside its own
// settings file pointing at the real server, its session under a private
// runtime folder.
#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"
#include "unit_encryption.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>

namespace {

// The login password of the accounts the tests create. Runs with --password-stdin get it as one
// line, QByteArray(kPassword) + '\n'.
constexpr char kPassword[] = "correct horse 7";

// What a finished run left behind. A default-built one stands for a run that did not start or did
// not end in time; its exit code of -1 matches none that the tests expect.
struct CliRun
{
    // The tests expect 0 for success, 1 when a command could not be carried out, 2 for wrong
    // usage, 3 when there is no live session and 4 when the server cannot be reached.
    int exitCode = -1;
    QString out;
    QString err;

    // Output that is not a JSON object gives an empty object, and lookups in it then give 0, an
    // empty string or an empty array. Compare the exit code as well to tell a failed run from an
    // empty answer.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// The titles of a "list --json" answer, sorted so that a test does not depend on the order the
// program prints. QString sorts by character code, capitals first: "Mail" comes before "bills",
// and expected lists must be written in that order.
QStringList titlesOf(const QJsonObject &list)
{
    QStringList titles;
    for (const QJsonValue &entry : list.value(QStringLiteral("entries")).toArray())
        titles.append(entry.toObject().value(QStringLiteral("title")).toString());
    titles.sort();
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test and
// each of its data rows. One server and one runtime folder serve the whole class, so what a test
// stores stays in the database; tests keep apart by creating accounts of their own with
// newAccountLoggedIn(). A test that needs the server must stand before stoppedServer().
class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loginWithStandardInput();
    void loginRefused();
    void interruptedPromptGivesEchoBack_data();
    void interruptedPromptGivesEchoBack();
    void loginWithoutPrivateFolderStartsNoSession();
    void notLoggedIn();
    void listFilters_data();
    void listFilters();
    void passwordsOnlyWhenAsked();
    void showField_data();
    void showField();
    void terminalControlsOfEntriesStayOffTheTerminal();
    void roundTripsSeenBySecondSession();
    void rmAsksFirst();
    void passwordLength_data();
    void passwordLength();
    void endedSession();
    void logoutRemovesSessionFile();
    void loginEndsEarlierSession();
    void usageErrors_data();
    void usageErrors();
    void generate();
    void exportThenImport_data();
    void exportThenImport();
    void importStoppedByEndedSessionSaysWhatWasStored();
    void exportRefusalWritesNothing_data();
    void exportRefusalWritesNothing();
    void stoppedServer(); // last: it stops the server

private:
    // runtimeDir: $XDG_RUNTIME_DIR when not the test's own.
    CliRun run(const QStringList &arguments, const QByteArray &input = {},
               const QString &session = {}, const QString &runtimeDir = {}) const;
    // The program's environment for a run, as run() gives it.
    void prepare(QProcess &process, const QString &session = {},
                 const QString &runtimeDir = {}) const;
    // Rows of a table of the server's database (sessions, items), of every account.
    int serverRows(const QString &table) const;
    // Where the program keeps the session of a plain login when it runs with the test's own
    // runtime folder.
    QString sessionFilePath() const;
    // A fresh verified account, logged in through the session file.
    void newAccountLoggedIn();
    // Gives the new entry's ID, or 0 when the add failed, so callers can wrap the call in QVERIFY.
    int addEntry(const QStringList &options, const QByteArray &password);

    TestServer m_server;
    // The connection on which accounts are created. It is made once, in initTestCase(), and not
    // renewed after a server restart, so a test that stops the server has to create its account
    // first.
    RawClient m_raw;
    QTemporaryDir m_programDir;
    // Also holds the files that tests export and import. init() does not remove those, so their
    // names must differ from test to test.
    QTemporaryDir m_runtimeDir;
    QString m_program;
    // The address of the account created last.
    QString m_email;
    // Counts the accounts created, to give each a new address: the database keeps the earlier
    // ones.
    int m_accounts = 0;
    // The session of the account whose entries the list filters are tried on.
    QString m_listSession;
};

// Starts what all tests share. If a check fails here, Qt Test runs none of the tests.
void CliTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_raw.connectTo(m_server.host(), m_server.port()));
    // A copy beside its own settings file: the program reads the file beside it.
    m_program = m_programDir.filePath(QStringLiteral("keldrona-cli"));
    // The permissions are copied along with the content, so the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(KELDRONA_CLI_BINARY), m_program));
    // Closed, and so written out, when this function returns, which is before the first run reads
    // it.
    QFile settings(m_programDir.filePath(QStringLiteral("morvalekd.cpf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Host and port are known only once the server has started. The file is written this one time,
    // which is why stoppedServer() has to restart the server on the same port.
    settings.write(QStringLiteral("[Remote Server]\nServer IP=%1\nServer port=%2\n")
                       .arg(m_server.host())
                       .arg(m_server.port())
                       .toUtf8());
}

// Each test and data row starts without a session file, as notLoggedIn() needs. A missing file is
// fine: the result of the removal is ignored. The session itself is not ended on the server.
void CliTest::init()
{
    QFile::remove(sessionFilePath());
}

// Runs the program to its end and collects both outputs. Standard input is a pipe, not a terminal,
// which the "without terminal" rows of usageErrors() rely on. After 30 seconds, or if the program
// cannot start, the empty CliRun is returned, and the QProcess kills what still runs as it goes
// out of scope.
CliRun CliTest::run(const QStringList &arguments, const QByteArray &input, const QString &session,
                    const QString &runtimeDir) const
{
    QProcess process;
    prepare(process, session, runtimeDir);
    process.start(m_program, arguments);
    process.write(input);
    // Takes effect once the buffered input has been written. The program then meets the end of its
    // input, so a read beyond the given lines ends instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return {};
    // After a crash the exit code means nothing, so -1 is reported in its place.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Starts from the environment of the test itself and replaces what would change the result. Tests
// that drive a QProcess by hand call this directly, to get the same conditions as run().
void CliTest::prepare(QProcess &process, const QString &session, const QString &runtimeDir) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       runtimeDir.isEmpty() ? m_runtimeDir.path() : runtimeDir);
    // Removed first, so that a session set in the shell that started the tests cannot slip in. A
    // session given here goes before the one in the session file, as endedSession() shows.
    environment.remove(QStringLiteral("KELDRONA_SESSION"));
    if (!session.isEmpty())
        environment.insert(QStringLiteral("KELDRONA_SESSION"), session);
    // With no display named, a run that needed one would fail on a desktop machine just as on a
    // build machine.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
}

// Reads the server's database directly, past the program and the protocol. The table's name also
// serves as the name of the database connection. The result is -1 when the query fails.
int CliTest::serverRows(const QString &table) const
{
    int count = -1;
    {
        QSqlDatabase db = m_server.openDatabase(table);
        QSqlQuery query(db);
        // A table name cannot be bound as a query value, so it is put into the text; callers pass
        // fixed names.
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && query.next())
            count = query.value(0).toInt();
    }
    // Must come after the inner block: Qt wants no QSqlDatabase or QSqlQuery of a connection alive
    // when that connection is removed.
    QSqlDatabase::removeDatabase(table);
    return count;
}

QString CliTest::sessionFilePath() const
{
    return QDir(m_runtimeDir.path()).filePath(QStringLiteral("keldrona-cli.session"));
}

void CliTest::newAccountLoggedIn()
{
    m_email = QStringLiteral("cli%1@example.org").arg(++m_accounts);
    // The account is created with the encoded password, which is derived from the address too, so
    // both arguments must name the same address. The program below is given the plain password.
    QVERIFY(TestAccount::createVerified(
        m_raw, m_server, m_email, EncodeLoginPassword(m_email, QLatin1StringView(kPassword))));
    const CliRun login = run({QStringLiteral("login"), QStringLiteral("--password-stdin"), m_email},
                             QByteArray(kPassword) + '\n');
    // The error text is compared before the exit code, so that a failure reports the program's own
    // message and not just a number.
    QCOMPARE(login.err, QString());
    QCOMPARE(login.exitCode, 0);
}

// The options follow the fixed ones, and the password goes in on standard input. For "Blog" the
// program sees: add --json --password-stdin --title Blog --login me.
int CliTest::addEntry(const QStringList &options, const QByteArray &password)
{
    const CliRun added = run(QStringList{QStringLiteral("add"), QStringLiteral("--json"),
                                         QStringLiteral("--password-stdin")} +
                                 options,
                             password + '\n');
    // Callers only see the 0, so the reason is put in the test log here.
    if (added.exitCode != 0)
        qWarning() << added.err;
    return added.json().value(QStringLiteral("id")).toInt();
}

// A login leaves a session file that its owner alone can read and write, and a later run without
// any session given finds its way in through that file.
void CliTest::loginWithStandardInput()
{
    newAccountLoggedIn();
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(sessionFilePath()).constData(), &status), 0);
    // The mask drops the file type bits that st_mode carries as well. The u makes both sides
    // unsigned, as QCOMPARE wants equal types.
    QCOMPARE(status.st_mode & 0777, 0600u);
    const CliRun list = run({QStringLiteral("list"), QStringLiteral("--json")});
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.json().value(QStringLiteral("entries")).toArray().size(), 0);
}

void CliTest::loginRefused()
{
    newAccountLoggedIn();
    // The helper's own login has left a session file. Without this removal the last check could
    // not tell whether the refused login wrote one.
    QFile::remove(sessionFilePath());
    const CliRun login = run({QStringLiteral("login"), QStringLiteral("--password-stdin"), m_email},
                             "wrong password\n");
    QCOMPARE(login.exitCode, 1);
    QCOMPARE(login.err, QStringLiteral("keldrona-cli: Login failed, try again.\n"));
    QVERIFY(!QFile::exists(sessionFilePath()));
}

// The program must find out that it has nowhere to keep a session before it logs in. If it logged
// in first and then failed to save, the count of sessions would end at before + 1.
void CliTest::loginWithoutPrivateFolderStartsNoSession()
{
    newAccountLoggedIn();
    const int before = serverRows(QStringLiteral("sessions"));
    // The helper's login must show up in the count, or the comparison at the end would prove
    // nothing.
    QVERIFY(before > 0);
    const CliRun login =
        run({QStringLiteral("login"), QStringLiteral("--password-stdin"), m_email},
            QByteArray(kPassword) + '\n', {}, m_runtimeDir.filePath(QStringLiteral("missing")));
    QCOMPARE(login.exitCode, 1);
    QVERIFY2(login.err.contains(QStringLiteral("--print-session")), qPrintable(login.err));
    QCOMPARE(serverRows(QStringLiteral("sessions")), before);
}

void CliTest::interruptedPromptGivesEchoBack_data()
{
    QTest::addColumn<QByteArray>("keys"); // none: the signal is sent as by kill
    QTest::addColumn<int>("signal");
    // The byte 3 is what the Ctrl-C key sends. The terminal itself turns it into SIGINT for the
    // program in its foreground, so this row also needs the program to have the pseudo-terminal as
    // its controlling terminal.
    QTest::newRow("Ctrl-C") << QByteArray("\x03") << SIGINT;
    QTest::newRow("kill") << QByteArray() << SIGTERM;
}

// A password prompt turns the terminal's echo off, and a program killed at that point would leave
// the user typing blind. run() offers no terminal, so the program is started by hand on a
// pseudo-terminal, stopped at the prompt, and the terminal's settings are read once it has gone.
void CliTest::interruptedPromptGivesEchoBack()
{
    QFETCH(QByteArray, keys);
    QFETCH(int, signal);
    // The program's terminal: a pseudo-terminal whose other end the test holds.
    int terminal = -1;
    // The test keeps its own copy of this end open until the program has ended: the settings are
    // read through it afterwards.
    int programSide = -1;
    QCOMPARE(::openpty(&terminal, &programSide, nullptr, nullptr, nullptr), 0);
    // These two must be named variables that outlive the exec, since argv and envp below point
    // into them. They are built before the fork, so the child has no strings left to put together.
    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(m_runtimeDir.path());
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("login"),
                          const_cast<char *>("someone@example.org"), nullptr};
    // The whole environment of the program: nothing else of the test's own is passed on. Both
    // arrays end with a null pointer, as execve requires.
    char *const envp[] = {const_cast<char *>(runtime.constData()), nullptr};
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // In the child, login_tty starts a new session with the pseudo-terminal as controlling
    // terminal and as standard input, output and error. If the exec fails, _exit leaves without
    // running the test's own clean-up a second time in the copy, and the parent then sees an
    // ordinary exit, not a signal.
    if (child == 0) {
        ::close(terminal);
        ::login_tty(programSide);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    // Collected over several reads, as the prompt may arrive in pieces such as "Passw" and "ord:
    // ". The signal has to wait for it: a program stopped before the prompt would leave echo on
    // without having restored anything.
    QByteArray shown;
    while (!shown.contains("Password: ")) {
        pollfd ready{terminal, POLLIN, 0};
        // Nothing within 10 seconds fails the test and prints what had been shown so far.
        QVERIFY2(::poll(&ready, 1, 10000) == 1, shown.constData());
        char bytes[256];
        const ssize_t n = ::read(terminal, bytes, sizeof bytes);
        QVERIFY(n > 0);
        // The buffer has no closing zero, so the length must be given.
        shown.append(bytes, n);
    }
    if (keys.isEmpty())
        QCOMPARE(::kill(child, signal), 0);
    else
        QCOMPARE(::write(terminal, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    int status = 0;
    // waitpid gives 0 while the program still runs, so this looks again every 10 ms for about 10
    // seconds. An error, -1, ends the loop too; status is then still 0 and the check for a signal
    // below fails.
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        // Killed and then waited for, so that no process is left behind by the failure.
        if (waited > 10000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the program did not end on the signal");
        }
        QTest::qWait(10);
    }
    termios after = {};
    QCOMPARE(::tcgetattr(programSide, &after), 0);
    ::close(terminal);
    ::close(programSide);
    // The program must die of the signal itself, not exit with a code after catching it: that is
    // how a calling shell knows it was interrupted.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    QVERIFY(after.c_lflag & ECHO);
}

// Relies on init() having removed the session file. Standard output must stay empty, so that a
// script reading the list does not take the message for data.
void CliTest::notLoggedIn()
{
    const CliRun list = run({QStringLiteral("list")});
    QCOMPARE(list.exitCode, 3);
    QCOMPARE(list.err,
             QStringLiteral("keldrona-cli: Not logged in: run \"keldrona-cli login\" first.\n"));
    QCOMPARE(list.out, QString());
}

void CliTest::listFilters_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("titles");
    // In the order titlesOf() gives. The entries themselves are created in listFilters(): Bank and
    // bills are personal, Mail is work, Blog has no group, and Bank and Mail are favourites.
    const QStringList all{"Bank", "Blog", "Mail", "bills"};
    QTest::newRow("no filter") << QStringList{} << all;
    QTest::newRow("all") << QStringList{"--group", "all"} << all;
    QTest::newRow("personal") << QStringList{"--group", "personal"} << QStringList{"Bank", "bills"};
    QTest::newRow("work") << QStringList{"--group", "work"} << QStringList{"Mail"};
    QTest::newRow("favourites") << QStringList{"--group", "favourites"}
                                << QStringList{"Bank", "Mail"};
    // The title starts with the text, letter case ignored, as in the window.
    QTest::newRow("search") << QStringList{"--search", "b"} << QStringList{"Bank", "Blog", "bills"};
    // The star stands for any run of characters at the start: "B" before the l of Blog, "Mai" in
    // Mail, "bi" in bills. Bank has no l and drops out.
    QTest::newRow("search wildcard")
        << QStringList{"--search", "*l"} << QStringList{"Blog", "Mail", "bills"};
    // Both filters must hold: Bank is personal but does not start with "bi".
    QTest::newRow("search and group")
        << QStringList{"--search", "bi", "--group", "personal"} << QStringList{"bills"};
    QTest::newRow("nothing found") << QStringList{"--search", "zz"} << QStringList{};
}

void CliTest::listFilters()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, titles);
    // The first row creates the account and its entries, and the rows after it use them again. The
    // session is stored last, so if a step fails the next row starts over with a new account.
    if (m_listSession.isEmpty()) {
        newAccountLoggedIn();
        QVERIFY(addEntry(
            {"--title", "Bank", "--login", "me", "--group", "personal", "--favourite", "yes"},
            "pw1"));
        QVERIFY(addEntry({"--title", "Blog", "--login", "me"}, "pw2"));
        QVERIFY(addEntry(
            {"--title", "Mail", "--login", "me", "--group", "work", "--favourite", "yes"}, "pw3"));
        QVERIFY(addEntry({"--title", "bills", "--login", "me", "--group", "personal"}, "pw4"));
        QFile file(sessionFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept in memory because init() removes the file before the next row. The line end is
        // trimmed off, as the value goes into an environment variable.
        m_listSession = QString::fromUtf8(file.readAll()).trimmed();
    }
    const CliRun list = run(QStringList{QStringLiteral("list"), QStringLiteral("--json")} + options,
                            {}, m_listSession);
    QCOMPARE(list.err, QString());
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(titlesOf(list.json()), titles);
}

// Checks that neither the table, nor the view of one entry, nor the JSON list gives the password
// away unasked.
void CliTest::passwordsOnlyWhenAsked()
{
    newAccountLoggedIn();
    const int id = addEntry(
        {"--title", "Shop", "--login", "buyer", "--url", "https://shop.example", "--group", "work"},
        "s3cret-Pw");
    QVERIFY(id);
    const CliRun people = run({QStringLiteral("list")});
    QCOMPARE(people.exitCode, 0);
    // The newline at the end would count as one more, empty line. The two that remain are the
    // header and the one entry.
    const QStringList lines = people.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Columns line up: every column starts where its header does.
    QCOMPARE(lines[1].indexOf(QStringLiteral("Shop")), lines[0].indexOf(QStringLiteral("TITLE")));
    QCOMPARE(lines[1].indexOf(QStringLiteral("buyer")), lines[0].indexOf(QStringLiteral("LOGIN")));
    QCOMPARE(lines[1].indexOf(QStringLiteral("Work")), lines[0].indexOf(QStringLiteral("GROUP")));
    QVERIFY(!people.out.contains(QStringLiteral("s3cret-Pw")));
    const CliRun shown = run({QStringLiteral("show"), QString::number(id)});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY(shown.out.contains(QStringLiteral("buyer")));
    QVERIFY(!shown.out.contains(QStringLiteral("s3cret-Pw")));
    const CliRun json = run({QStringLiteral("list"), QStringLiteral("--json")});
    const QJsonObject entry =
        json.json().value(QStringLiteral("entries")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("id")).toInt(), id);
    QCOMPARE(entry.value(QStringLiteral("group")).toString(), QStringLiteral("Work"));
    // The key must be missing altogether; an empty password would tell a script something untrue.
    QVERIFY(!entry.contains(QStringLiteral("password")));
    // The counterpart: the same text does appear when asked for, so the searches above look for
    // the right thing.
    const CliRun revealed = run({QStringLiteral("list"), QStringLiteral("--reveal")});
    QVERIFY(revealed.out.contains(QStringLiteral("s3cret-Pw")));
}

// The field names serve as command line values and as keys of the JSON answer alike. The values
// contain a comma, a space and a line break, to show that nothing is quoted or cut.
void CliTest::showField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title") << "title"
                           << "Forum";
    QTest::newRow("login") << "login"
                           << "poster";
    QTest::newRow("password") << "password"
                              << "p@ss, word";
    QTest::newRow("url") << "url"
                         << "https://forum.example/login";
    QTest::newRow("note") << "note"
                          << "first line\nsecond line";
}

void CliTest::showField()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    newAccountLoggedIn();
    const int id = addEntry({"--title", "Forum", "--login", "poster", "--url",
                             "https://forum.example/login", "--note", "first line\nsecond line"},
                            "p@ss, word");
    QVERIFY(id);
    // The entry is looked up by title here and by ID below. Each row has an account of its own, so
    // only one entry is called Forum.
    const CliRun byTitle =
        run({QStringLiteral("show"), QStringLiteral("Forum"), QStringLiteral("--field"), field});
    QCOMPARE(byTitle.err, QString());
    QCOMPARE(byTitle.exitCode, 0);
    // The value and one newline, with no label: a script can take the output as it is.
    QCOMPARE(byTitle.out, expected + u'\n');
    const CliRun json = run({QStringLiteral("show"), QString::number(id), QStringLiteral("--field"),
                             field, QStringLiteral("--json")});
    // Compares the whole object, so a further key would fail. The ID must be a number, not text.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(json.json(), (QJsonObject{{QStringLiteral("id"), id}, {field, expected}}));
}

// Text stored in an entry could steer the terminal of whoever views it, so output meant for people
// has control characters replaced. The note's literal is written in two pieces because the d after
// \x07 would otherwise be read as a further hex digit.
void CliTest::terminalControlsOfEntriesStayOffTheTerminal()
{
    newAccountLoggedIn();
    // An escape sequence that clears the screen, a bell, a lone carriage return.
    const QString note = QStringLiteral("a\x1b[2Jb\r\nc\x07"
                                        "d\re");
    const int id = addEntry({"--title", "Shown", "--login", "me", "--note", note}, "pw");
    QVERIFY(id);
    const CliRun shown = run({QStringLiteral("show"), QString::number(id)});
    QCOMPARE(shown.exitCode, 0);
    // The escape character, the bell and the lone carriage return each become a space, while \r\n
    // becomes a plain line break: "a", space, "[2Jb", new line, then "c d e".
    QVERIFY2(shown.out.endsWith(QStringLiteral("Note:\na [2Jb\nc d e\n")), qPrintable(shown.out));
    // A script asking for the field gets it exactly.
    const CliRun field =
        run({QStringLiteral("show"), QString::number(id), "--field", QStringLiteral("note")});
    QCOMPARE(field.out, note + u'\n');

    const QString path = m_runtimeDir.filePath(QStringLiteral("controls.csv"));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The title holds a sequence that would rename the terminal window. It begins with an escape
    // character and ends with a bell, and both must come out as spaces in the import's report.
    csv.write("name,url,username,password,note\r\n"
              "\"x\x1b]0;owned\x07y\",,me,pw,\r\n");
    // Writes the content out before the program opens the file.
    csv.close();
    const CliRun imported = run({QStringLiteral("import"), path});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.out.contains(QStringLiteral("  x ]0;owned y\n")), qPrintable(imported.out));
    QVERIFY(!imported.out.contains(QChar(0x1b)));
}

// Changes go through the session in the file and are read back through a second session, in
// separate processes, so a value seen there must have reached the server.
void CliTest::roundTripsSeenBySecondSession()
{
    newAccountLoggedIn();
    // With --print-session the session goes to standard output. The login in the file stays usable
    // beside it, as the add below shows.
    const CliRun second = run({QStringLiteral("login"), QStringLiteral("--password-stdin"),
                               QStringLiteral("--print-session"), m_email},
                              QByteArray(kPassword) + '\n');
    QCOMPARE(second.exitCode, 0);
    const QString session = second.out.trimmed();
    // Reads one field of the entry through the second session. A failed run gives text such as
    // "exit 1", so a single comparison covers both the value and the failure.
    const auto seen = [&](const QString &field) {
        const CliRun shown = run(
            {QStringLiteral("show"), QStringLiteral("Router"), QStringLiteral("--field"), field},
            {}, session);
        return shown.exitCode == 0 ? shown.out.trimmed()
                                   : QStringLiteral("exit %1").arg(shown.exitCode);
    };

    const int id = addEntry({"--title", "Router", "--login", "admin", "--group", "work"}, "first");
    QVERIFY(id);
    QCOMPARE(seen(QStringLiteral("login")), QStringLiteral("admin"));
    QCOMPARE(seen(QStringLiteral("password")), QStringLiteral("first"));

    // Only the login and the password are changed; the password comes from standard input, as it
    // does with add.
    const CliRun edited =
        run({QStringLiteral("edit"), QString::number(id), QStringLiteral("--login"),
             QStringLiteral("root"), QStringLiteral("--password-stdin")},
            "second\n");
    QCOMPARE(edited.err, QString());
    QCOMPARE(edited.exitCode, 0);
    QCOMPARE(seen(QStringLiteral("login")), QStringLiteral("root"));
    QCOMPARE(seen(QStringLiteral("password")), QStringLiteral("second"));
    // What the edit left out stays as it was.
    const CliRun group = run({QStringLiteral("list"), QStringLiteral("--group"),
                              QStringLiteral("work"), QStringLiteral("--json")},
                             {}, session);
    QCOMPARE(titlesOf(group.json()), QStringList{QStringLiteral("Router")});

    const CliRun removed =
        run({QStringLiteral("rm"), QString::number(id), QStringLiteral("--yes")});
    QCOMPARE(removed.exitCode, 0);
    QCOMPARE(seen(QStringLiteral("login")), QStringLiteral("exit 1"));
    // Deleting the same ID again is reported as an error, not passed over.
    const CliRun again = run({QStringLiteral("rm"), QString::number(id), QStringLiteral("--yes")});
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(again.err, QStringLiteral("keldrona-cli: No entry has the ID %1.\n").arg(id));
}

// Without --yes the program asks and takes the answer from standard input, even when that is a
// pipe. After each answer a show tells whether the entry is still there.
void CliTest::rmAsksFirst()
{
    newAccountLoggedIn();
    const int id = addEntry({"--title", "Keep", "--login", "me"}, "pw");
    QVERIFY(id);
    const CliRun declined = run({QStringLiteral("rm"), QString::number(id)}, "n\n");
    QCOMPARE(declined.exitCode, 1);
    // Compares only the end, as standard error may hold other text ahead of this line.
    QVERIFY(declined.err.endsWith(QStringLiteral("keldrona-cli: Not deleted.\n")));
    QCOMPARE(run({QStringLiteral("show"), QString::number(id)}).exitCode, 0);
    const CliRun confirmed = run({QStringLiteral("rm"), QString::number(id)}, "y\n");
    QCOMPARE(confirmed.exitCode, 0);
    QCOMPARE(run({QStringLiteral("show"), QString::number(id)}).exitCode, 1);
}

// The two sides of the limit: 31 characters are the most that is accepted.
void CliTest::passwordLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("31 characters") << 31 << 0 << QString();
    QTest::newRow("32 characters")
        << 32 << 1 << QStringLiteral("keldrona-cli: Password is too long.\n");
}

// Calls run() itself, not addEntry(), as the error text and the exit code are what is tested.
void CliTest::passwordLength()
{
    QFETCH(int, length);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    newAccountLoggedIn();
    const CliRun added =
        run({QStringLiteral("add"), QStringLiteral("--title"), QStringLiteral("Long"),
             QStringLiteral("--login"), QStringLiteral("me"), QStringLiteral("--password-stdin")},
            QByteArray(length, 'x') + '\n');
    QCOMPARE(added.err, error);
    QCOMPARE(added.exitCode, exitCode);
    const CliRun list = run({QStringLiteral("list"), QStringLiteral("--json")});
    // A refused password must leave no entry behind, not even one without a password.
    QCOMPARE(titlesOf(list.json()).size(), exitCode == 0 ? 1 : 0);
}

// The code is 3, as when not logged in, but the message differs: here a session was given and the
// server no longer knows it.
void CliTest::endedSession()
{
    newAccountLoggedIn();
    const CliRun login = run({QStringLiteral("login"), QStringLiteral("--password-stdin"),
                              QStringLiteral("--print-session"), m_email},
                             QByteArray(kPassword) + '\n');
    const QString session = login.out.trimmed();
    // Shows that the session worked before the logout, so the refusal afterwards comes from the
    // logout.
    QCOMPARE(run({QStringLiteral("list")}, {}, session).exitCode, 0);
    QCOMPARE(run({QStringLiteral("logout")}, {}, session).exitCode, 0);
    const CliRun ended = run({QStringLiteral("list")}, {}, session);
    QCOMPARE(ended.exitCode, 3);
    QCOMPARE(ended.err, QStringLiteral("keldrona-cli: The session has ended: log in again.\n"));
    // The session in the file is another one, untouched.
    QCOMPARE(run({QStringLiteral("list")}).exitCode, 0);
}

void CliTest::logoutRemovesSessionFile()
{
    newAccountLoggedIn();
    QVERIFY(QFile::exists(sessionFilePath()));
    QFile file(sessionFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read before the logout, which removes the file; the copy is used below to try the session
    // against the server.
    const QString session = QString::fromUtf8(file.readAll()).trimmed();
    const CliRun logout = run({QStringLiteral("logout")});
    QCOMPARE(logout.exitCode, 0);
    QVERIFY(!QFile::exists(sessionFilePath()));
    // Ended on the server too, not only forgotten here.
    QCOMPARE(run({QStringLiteral("list")}, {}, session).exitCode, 3);
    // There is nothing left to log out of, which counts as not being logged in.
    QCOMPARE(run({QStringLiteral("logout")}).exitCode, 3);
}

void CliTest::loginEndsEarlierSession()
{
    newAccountLoggedIn();
    QFile file(sessionFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString earlier = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    // No address is given: the output below shows that the program took the one used last.
    const CliRun again = run({QStringLiteral("login"), QStringLiteral("--password-stdin")},
                             QByteArray(kPassword) + '\n');
    QCOMPARE(again.out, QStringLiteral("Logged in as %1.\n").arg(m_email));
    QCOMPARE(run({QStringLiteral("list")}).exitCode, 0);
    // Without this, each new login would leave another open session behind on the server.
    QCOMPARE(run({QStringLiteral("list")}, {}, earlier).exitCode, 3);
}

void CliTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"lits"};
    QTest::newRow("unknown option") << QStringList{"list", "--colour"};
    QTest::newRow("bad group") << QStringList{"list", "--group", "home"};
    QTest::newRow("bad field") << QStringList{"show", "1", "--field", "pin"};
    QTest::newRow("show without id") << QStringList{"show"};
    QTest::newRow("two ids") << QStringList{"rm", "1", "2"};
    // show accepts a title, but edit insists on an ID.
    QTest::newRow("edit by title") << QStringList{"edit", "Bank"};
    QTest::newRow("short length") << QStringList{"generate", "--length", "7"};
    // Neither a terminal to ask at nor --password-stdin: the program has no way to get the
    // password. The same holds for the add row.
    QTest::newRow("login without terminal") << QStringList{"login", "someone@example.org"};
    QTest::newRow("add without terminal") << QStringList{"add", "--title", "T", "--login", "L"};
    QTest::newRow("bad export format") << QStringList{"export", "x.csv", "--format", "xml"};
}

void CliTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    // Logged in, so that a missing session, which would give 3, cannot hide the usage error.
    newAccountLoggedIn();
    const CliRun wrong = run(arguments);
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.err.startsWith(QStringLiteral("keldrona-cli: ")));
    // One line in all: the message is not followed by a help text.
    QCOMPARE(wrong.err.count(u'\n'), 1);
}

// Runs without a login: generating a password needs no session.
void CliTest::generate()
{
    const CliRun generated = run({QStringLiteral("generate"), QStringLiteral("--length"),
                                  QStringLiteral("20"), QStringLiteral("--json")});
    QCOMPARE(generated.exitCode, 0);
    const QString password = generated.json().value(QStringLiteral("password")).toString();
    QCOMPARE(password.size(), 20);
    // Anchored at both ends, so one character outside the set fails the whole password.
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9@#$*]+$"));
    QVERIFY(alphabet.match(password).hasMatch());
}

void CliTest::exportThenImport_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("secrets"); // after the login password
    QTest::newRow("our CSV") << "keldrona" << QByteArray();
    // The export reads two lines, the login password and then this passphrase. The import asks for
    // no login password and so is given the passphrase alone.
    QTest::newRow("encrypted") << "encrypted" << QByteArray("a long passphrase\n");
}

// Exports from one account and imports into a second, empty one, so that what arrives can only
// come from the file.
void CliTest::exportThenImport()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, secrets);
    newAccountLoggedIn();
    // The quotes, comma, line break and letter outside ASCII are what a CSV writer and reader most
    // easily get wrong.
    QVERIFY(addEntry({"--title", "Quoted, \"comma\"", "--login", "me", "--group", "work",
                      "--favourite", "yes", "--note", "two\nlines"},
                     "pä55, word"));
    QVERIFY(addEntry({"--title", "Plain", "--login", "you"}, "other"));
    // Taken with --reveal, so that the comparison further down covers the passwords too.
    const QJsonArray before =
        run({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--reveal")})
            .json()
            .value(QStringLiteral("entries"))
            .toArray();
    // The format is part of the name, so the two rows do not write to the same file.
    const QString path = m_runtimeDir.filePath(QStringLiteral("export-%1").arg(format));
    const CliRun exported = run({QStringLiteral("export"), path, QStringLiteral("--format"), format,
                                 QStringLiteral("--password-stdin"),
                                 QStringLiteral("--passphrase-stdin"), QStringLiteral("--json")},
                                QByteArray(kPassword) + '\n' + secrets);
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.json().value(QStringLiteral("exported")).toInt(), 2);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The file holds passwords, so nobody but its owner may read it.
    QCOMPARE(status.st_mode & 0777, 0600u);

    newAccountLoggedIn();
    const CliRun imported =
        run({QStringLiteral("import"), path, QStringLiteral("--passphrase-stdin")}, secrets);
    QCOMPARE(imported.err, QString());
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.out.startsWith(QStringLiteral("The import is complete: 2 stored")),
             qPrintable(imported.out));
    QJsonArray after =
        run({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--reveal")})
            .json()
            .value(QStringLiteral("entries"))
            .toArray();
    QCOMPARE(after.size(), before.size());
    // Compared position by position, so both accounts must list their entries in the same order.
    // The IDs are taken out first, as the second account's entries get new ones.
    for (qsizetype i = 0; i < after.size(); ++i) {
        QJsonObject was = before[i].toObject();
        QJsonObject is = after[i].toObject();
        was.remove(QStringLiteral("id"));
        is.remove(QStringLiteral("id"));
        QCOMPARE(is, was);
    }
    // A second run finds every entry there already.
    const CliRun again = run({QStringLiteral("import"), path, QStringLiteral("--json"),
                              QStringLiteral("--passphrase-stdin")},
                             secrets);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.json().value(QStringLiteral("stored")).toArray().size(), 0);
    QCOMPARE(again.json().value(QStringLiteral("skipped")).toArray().size(), 2);
}

// Runs an import in the background, ends its session from another process midway, and checks the
// program's account of it against the rows the server really holds.
void CliTest::importStoppedByEndedSessionSaysWhatWasStored()
{
    // Far more than are stored before the session ends.
    constexpr int kMany = 10000;
    newAccountLoggedIn();
    const QString path = m_runtimeDir.filePath(QStringLiteral("many.csv"));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("title,username,password,url,notes,group,favourite,entry_date\r\n");
    // The eight columns of the first line are url, notes, group and entry_date left empty, with
    // "No" for favourite. Titles and passwords are numbered, so no line repeats another and none
    // is skipped.
    for (int i = 1; i <= kMany; ++i)
        csv.write(QStringLiteral("Entry %1,user,pw%1,,,,No,\r\n").arg(i).toUtf8());
    csv.close();
    QFile file(sessionFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString session = QString::fromUtf8(file.readAll()).trimmed();
    // The count covers the accounts of earlier tests too. Only the difference matters, and nothing
    // but this import adds items meanwhile.
    const int before = serverRows(QStringLiteral("items"));

    QProcess importing;
    // No session is passed, so the import uses the one in the session file, the same one that is
    // read above and ended below.
    prepare(importing);
    importing.start(m_program, {QStringLiteral("import"), path});
    QVERIFY(importing.waitForStarted());
    // The session ends elsewhere once the first entries are stored.
    QTRY_VERIFY_WITH_TIMEOUT(serverRows(QStringLiteral("items")) > before, 30000);
    QCOMPARE(run({QStringLiteral("logout")}, {}, session).exitCode, 0);
    QVERIFY(importing.waitForFinished(60000));

    // Counted after the import has ended, so that an entry stored at the last moment is included.
    const int stored = serverRows(QStringLiteral("items")) - before;
    // If all 10000 lines got through before the logout took effect, the test would have shown
    // nothing.
    QVERIFY2(stored < kMany, "the import ended before the session did");
    QCOMPARE(importing.exitCode(), 3);
    const QString error = QString::fromUtf8(importing.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("keldrona-cli: The import stopped: ")),
             qPrintable(error));
    // With 300 rows stored the text must read " 300 stored, 0 skipped, 0 refused, 9700 not
    // stored." The leading space keeps 300 from matching the end of a larger number such as 1300.
    QVERIFY2(error.contains(QStringLiteral(" %1 stored, 0 skipped, 0 refused, %2 not stored.")
                                .arg(stored)
                                .arg(kMany - stored)),
             qPrintable(error));
}

void CliTest::exportRefusalWritesNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong login password")
        << QStringList{} << QByteArray("not the password\n") << "The login password is wrong.";
    // As the window refuses it: sealed with nothing, the file is as open as a plain one.
    QTest::newRow("empty passphrase") << QStringList{"--format", "encrypted", "--passphrase-stdin"}
                                      << QByteArray(kPassword) + "\n\n"
                                      << "Please enter a passphrase for the file.";
}

// Both refusals must come before the file is created, so that no empty or half-written export is
// left. The other tests use different file names, so a file found here was written by this run.
void CliTest::exportRefusalWritesNothing()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    newAccountLoggedIn();
    QVERIFY(addEntry({"--title", "Kept", "--login", "me"}, "pw"));
    const QString path = m_runtimeDir.filePath(QStringLiteral("refused"));
    const CliRun refused = run(
        QStringList{QStringLiteral("export"), path, QStringLiteral("--password-stdin")} + options,
        input);
    QCOMPARE(refused.err, QStringLiteral("keldrona-cli: %1\n").arg(error));
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(!QFile::exists(path));
}

void CliTest::stoppedServer()
{
    // Before the stop: creating the account needs the server, and so does the login.
    newAccountLoggedIn();
    m_server.stop();
    const CliRun list = run({QStringLiteral("list")});
    QCOMPARE(list.exitCode, 4);
    QVERIFY2(list.err.startsWith(QStringLiteral("keldrona-cli: Cannot reach the server: ")),
             qPrintable(list.err));
    const CliRun login = run({QStringLiteral("login"), QStringLiteral("--password-stdin"), m_email},
                             QByteArray(kPassword) + '\n');
    QCOMPARE(login.exitCode, 4);
    // The program's settings file still names the old port. The list that follows shows that the
    // session outlives a restart of the server.
    QVERIFY(m_server.restartOnSamePort());
    QCOMPARE(run({QStringLiteral("list")}).exitCode, 0);
    // The server goes while the login password is typed: the export's check
    // on a connection of its own cannot reach it.
    QProcess exporting;
    // run() would send the password and close the input at once. Here the input must stay open
    // while the server is stopped in between.
    prepare(exporting);
    exporting.start(m_program, {QStringLiteral("export"),
                                m_runtimeDir.filePath(QStringLiteral("unreached.csv")),
                                QStringLiteral("--password-stdin")});
    QVERIFY(exporting.waitForStarted());
    QTest::qWait(1000); // connected by now, waiting for the password
    m_server.stop();
    exporting.write(QByteArray(kPassword) + '\n');
    exporting.closeWriteChannel();
    QVERIFY(exporting.waitForFinished(30000));
    // 4, not 1: a check that could not be made must not be reported as a wrong password.
    QVERIFY2(exporting.exitCode() == 4, exporting.readAllStandardError().constData());
    QVERIFY(m_server.restartOnSamePort());
    QCOMPARE(run({QStringLiteral("list")}).exitCode, 0);
    // A logout without the server forgets the session here all the same.
    m_server.stop();
    // The code still reports that the server was not reached, though the local part of the logout
    // is done. The server stays stopped from here on.
    QCOMPARE(run({QStringLiteral("logout")}).exitCode, 4);
    QVERIFY(!QFile::exists(sessionFilePath()));
}

// Builds the test on QCoreApplication, so it runs without a display.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
