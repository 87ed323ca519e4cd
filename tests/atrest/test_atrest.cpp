/*
 * Runs the real server binary and looks at its database and key file from outside, to check that
 * entry texts are sealed, tied to their place and carried over whole by a key rotation. Entries go
 * in through client calls; storedRows() then reads the raw values and openedValues() decrypts them
 * with a given key file, for comparison with expectedValues(). The tests of stored and moved
 * values share the running server in m_two. Those about key files and rotation build their own
 * vault with makeVault(), which leaves its server stopped so that the binary can be started again
 * on the same files.
 */
#include "fieldbinding.h"
#include "fieldcipher.h"
#include "keyfile.h"
#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"
#include "twoaccounts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <sodium.h>
#include <sys/stat.h>

namespace {

// Bounds each wait for a process on its own, so a run that hangs can take several times as long.
constexpr int kRunTimeoutMs = 10000;
// These names go into the SQL and into the binding each value is decrypted with, and their
// positions index every list of texts below.
const QStringList kTextColumns{"title", "login_account", "login_pass", "web_url", "note"};
const QString kDate = QStringLiteral("2025-03-04T05:06:07.089");

// The five texts of an entry, in the order of kTextColumns.
struct Entry
{
    QString title;
    QString login;
    QString password;
    QString url;
    QString note;

    QStringList texts() const { return {title, login, password, url, note}; }
};

// Texts hold blanks or punctuation, which base64 never does, so none can turn
// up by chance inside a sealed value.
const Entry kBank{"Bank of Keldrona savings", "alice.saver@example.org", "scrambled 9f!x-Q",
                  "https://bank.example.org/login?next=1", "first line\nsecond line: PIN 4711"};
// Holds letters outside ASCII, a tab and a CRLF, which must all come back exactly as sent.
const Entry kMail{"Mail at Ünïcødé Ťitle ✓", "ålice+mail@example.org",
                  "scrambled §%&/()=", "mail.example.org/inbox?a=b",
                  "δ note with\ttab and line\r\nend"};

// The values go by position. createItem() passes 0 as the item id because the server assigns it;
// an edit passes the real one.
QJsonArray itemValues(int itemId, int userId, const Entry &entry)
{
    return {itemId,         userId,    101,        entry.title, entry.login,
            entry.password, entry.url, entry.note, kDate,       true};
}

// Entry texts of a list row, in the order of kTextColumns.
QStringList rowTexts(const QJsonArray &row)
{
    // A listed row has another order than the values sent: the password stands at index 9, after
    // the web address and the note.
    return {row[1].toString(), row[2].toString(), row[9].toString(), row[4].toString(),
            row[5].toString()};
}

// Entry texts of each listed row, by item id.
QHash<int, QStringList> listedTexts(const QJsonArray &rows)
{
    QHash<int, QStringList> texts;
    for (const QJsonValue &row : rows)
        texts.insert(row.toArray()[10].toInt(), rowTexts(row.toArray()));
    return texts;
}

int createItem(RawClient &client, int userId, const Entry &entry)
{
    // The reply tells success at index 10 and the new id at index 0. If the call failed and the
    // array is empty, at() gives an undefined value, which reads as false, and the result is 0.
    const QJsonArray values =
        client.call("piCreateNew", itemValues(0, userId, entry)).value("values").toArray();
    return values.at(10).toBool() ? values.at(0).toInt() : 0;
}

struct StoredRow
{
    // Both ids are kept because a text opens only with the user, the item and the column it was
    // sealed for.
    int id = 0;
    int userId = 0;
    QStringList texts; // as stored, in the order of kTextColumns
    // Lets QCOMPARE tell whether a whole table is unchanged, texts included.
    friend bool operator==(const StoredRow &, const StoredRow &) = default;
};

// Runs fn on a connection of our own to the server's database.
template<typename Fn> bool withDatabase(const QString &path, Fn fn)
{
    // The inner block ends the life of db before removeDatabase(), which must not find a copy of
    // the connection still in use.
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "atrest-peek");
        db.setDatabaseName(path);
        // The server may be writing at the same time; this waits up to ten seconds for its lock
        // instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        done = db.open() && fn(db);
    }
    QSqlDatabase::removeDatabase("atrest-peek");
    return done;
}

QList<StoredRow> storedRows(const QString &databasePath)
{
    QList<StoredRow> rows;
    withDatabase(databasePath, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The order by id makes two readings comparable and gives the first and last row a
        // meaning: in a vault from makeVault() they belong to different users.
        if (!query.exec(QStringLiteral("SELECT id, user_id, %1 FROM items ORDER BY id")
                            .arg(kTextColumns.join(", "))))
            return false;
        while (query.next()) {
            StoredRow row{query.value(0).toInt(), query.value(1).toInt(), {}};
            // The texts begin at result column 2, after the two ids.
            for (int column = 0; column < kTextColumns.size(); ++column)
                row.texts << query.value(2 + column).toString();
            rows << row;
        }
        return true;
    });
    return rows;
}

// Copies one stored value over another, as someone with write access to the
// database file could.
bool copyStoredValue(const QString &databasePath, int fromItem, const QString &fromColumn,
                     int toItem, const QString &toColumn)
{
    return withDatabase(databasePath, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // Column names cannot be bound as values, so they are put into the text; the ids are
        // bound, first the source and then the target. The comma expression binds both before
        // exec(), whose result is what counts. One affected row proves that the target exists.
        return query.prepare(QStringLiteral("UPDATE items SET %1 = (SELECT %2 FROM items WHERE "
                                            "id = ?) WHERE id = ?")
                                 .arg(toColumn, fromColumn)) &&
               (query.addBindValue(fromItem), query.addBindValue(toItem), query.exec()) &&
               query.numRowsAffected() == 1;
    });
}

QString rowPlace(const StoredRow &row, int column)
{
    // Used as a key in both hashes of values, for example "item 3 note".
    return QStringLiteral("item %1 %2").arg(row.id).arg(kTextColumns[column]);
}

// What each stored value opens to under the key in that file; unopened values
// are left out.
QHash<QString, QString> openedValues(const QString &keyPath, const QList<StoredRow> &rows)
{
    QHash<QString, QString> opened;
    KeyFile file(keyPath);
    // Without a usable key nothing is opened, and the empty result differs from the expected
    // values of any vault that has rows.
    const std::optional<VaultKey> key = file.load();
    if (!key)
        return opened;
    const FieldCipher cipher(*key);
    // The binding is built from where the value is found now, so one copied from another place
    // fails to open and is missing from the result.
    for (const StoredRow &row : rows)
        for (int column = 0; column < kTextColumns.size(); ++column)
            if (const auto text =
                    cipher.decrypt({row.userId, row.id, kTextColumns[column]}, row.texts[column]))
                opened.insert(rowPlace(row, column), *text);
    return opened;
}

QHash<QString, QString> expectedValues(const QList<StoredRow> &rows,
                                       const QHash<int, Entry> &entries)
{
    QHash<QString, QString> expected;
    // Covers every column of every row, so a value that did not open shows as a missing key. An
    // item unknown to entries gets empty texts here and so fails the comparison as well.
    for (const StoredRow &row : rows)
        for (int column = 0; column < kTextColumns.size(); ++column)
            expected.insert(rowPlace(row, column), entries.value(row.id).texts()[column]);
    return expected;
}

bool writeKeyFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    // The permissions are set explicitly at the end because the mode of a newly created file
    // depends on the umask.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be read gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // No mode equals -1, so a missing file cannot pass a comparison.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// One run of the server binary: until it exits, or until it listens (then it
// is stopped again).
struct Run
{
    bool listened = false;
    // Stays -1 when the process did not start, crashed or had to be killed, which keeps these
    // apart from an exit code of the server.
    int exitCode = -1;
    QString err;
};

Run runServer(const QStringList &args)
{
    QProcess process;
    process.start(TestServer::binaryPath(), args);
    Run run;
    if (!process.waitForStarted(kRunTimeoutMs))
        return run;
    QByteArray out;
    const QDeadlineTimer deadline(kRunTimeoutMs);
    // A server that starts well does not exit by itself, so this polls in steps of 20 ms until it
    // either reports that it listens or has ended.
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForFinished(20);
        // Output can arrive in pieces, so the word is looked for in everything gathered so far.
        out += process.readAllStandardOutput();
        if (out.contains("listening")) {
            run.listened = true;
            // Asks the server to stop in the normal way, so that the exit code read below tells
            // how its shutdown went.
            process.terminate();
            break;
        }
    }
    // A process that outlasts this second wait is killed, and the result keeps exit code -1 and an
    // empty error text.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimmed, so that the final newline does not count when a test checks that the error is a
    // single line.
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

} // namespace

class AtRestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storedTextsAreSealed_data();
    void storedTextsAreSealed();
    void movedValuesAreLeftOutAndLogged_data();
    void movedValuesAreLeftOutAndLogged();
    void firstStartMakesAPrivateKeyFile();
    void unusableKeyStopsTheServer_data();
    void unusableKeyStopsTheServer();
    void rotationMovesEveryEntryToTheNewKey();
    void failedRotationChangesNothing_data();
    void failedRotationChangesNothing();
    void serverRefusesWritesAfterRotationElsewhere();

private:
    // A stopped server whose database holds two users' entries.
    void makeVault(TestServer &server, QHash<int, Entry> *entries);
    static QStringList baseArgs(const TestServer &server);

    // One server with two accounts, kept running for the whole class; init() renews the accounts.
    TwoAccounts m_two;
    // Holds key files away from the server's own directory and lives until all tests are done, so
    // each test and row needs file names of its own.
    QTemporaryDir m_dir;
};

void AtRestTest::initTestCase()
{
    // This process decrypts values itself and needs the library set up. A result of 1 means that
    // it already was, so only negative values are failures.
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(m_two.start(), qPrintable(m_two.server.log()));
}

// Fresh accounts for each test, so that every test starts with empty lists.
void AtRestTest::init()
{
    QVERIFY2(m_two.renew(), qPrintable(m_two.server.log()));
}

QStringList AtRestTest::baseArgs(const TestServer &server)
{
    // Port 0 lets the system pick a free port. No key file is named, so the server uses the one
    // beside the database, with ".key" added to its path.
    return {"--port", "0", "--db", server.databasePath(), "--outbox", server.outboxPath()};
}

// A failed check in here returns only from this helper, so callers have to ask currentTestFailed()
// before they go on. On success there are four entries, two for each user.
void AtRestTest::makeVault(TestServer &server, QHash<int, Entry> *entries)
{
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    for (const char *email : {"first@example.org", "second@example.org"}) {
        const auto account = TestAccount::createVerified(client, server, email, "c");
        QVERIFY(account && account->login(client));
        for (const Entry &entry : {kBank, kMail}) {
            const int itemId = createItem(client, account->userId, entry);
            QVERIFY(itemId > 0);
            entries->insert(itemId, entry);
        }
    }
    server.stop();
    // A clean exit is required because the tests go on to work with the files it leaves behind.
    QCOMPARE(server.lastExitCode(), 0);
}

void AtRestTest::storedTextsAreSealed_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<bool>("edited"); // stored by piEdit over another entry

    QTest::newRow("latin, created") << false << false;
    QTest::newRow("unicode, created") << true << false;
    QTest::newRow("latin, edited") << false << true;
    QTest::newRow("unicode, edited") << true << true;
}

void AtRestTest::storedTextsAreSealed()
{
    QFETCH(bool, unicode);
    QFETCH(bool, edited);
    const Entry entry = unicode ? kMail : kBank;
    // An edited row starts out with the other entry, so the texts found afterwards can only have
    // come from piEdit.
    const Entry other = edited ? (unicode ? kBank : kMail) : entry;
    int itemId = createItem(m_two.client, m_two.me->userId, other);
    QVERIFY(itemId > 0);
    if (edited) {
        const QJsonObject reply =
            m_two.client.call("piEdit", itemValues(itemId, m_two.me->userId, entry));
        QVERIFY2(reply.value("values").toArray().at(10).toBool(),
                 qPrintable(reply["error"].toString()));
    }

    // The list must give back the plain texts; otherwise finding none in the files below would
    // prove little.
    QCOMPARE(listedTexts(m_two.me->listRows(m_two.client)),
             (QHash<int, QStringList>{{itemId, entry.texts()}}));

    // The server still runs, so the newest writes may be in the WAL only.
    const QDir dir = QFileInfo(m_two.server.databasePath()).dir();
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    // Without the WAL among the files, the search could pass without having looked at the newest
    // writes.
    QVERIFY2(files.contains("vault.db-wal"), qPrintable(files.join(' ')));
    for (const QString &name : files) {
        const QByteArray bytes = fileBytes(dir.filePath(name));
        for (const QString &text : entry.texts()) {
            QVERIFY2(!bytes.contains(text.toUtf8()), qPrintable(name + ": " + text));
            // The same text as UTF-16 in the byte order of the machine, two bytes a unit, since a
            // search for UTF-8 alone would miss text stored that way.
            const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            QVERIFY2(!bytes.contains(utf16), qPrintable(name + ": " + text));
        }
    }
}

void AtRestTest::movedValuesAreLeftOutAndLogged_data()
{
    QTest::addColumn<bool>("fromOtherUser");
    QTest::addColumn<QString>("fromColumn");
    QTest::addColumn<QString>("toColumn");
    QTest::addColumn<bool>("sameRow");

    // The rows each break another part of the binding: this one the user and the item, the next
    // the item alone, and the last two the column alone.
    QTest::newRow("password of another user") << true << "login_pass"
                                              << "login_pass" << false;
    QTest::newRow("title of another row") << false << "title"
                                          << "title" << false;
    QTest::newRow("note into the title") << false << "note"
                                         << "title" << true;
    QTest::newRow("web address into the login") << false << "web_url"
                                                << "login_account" << true;
}

void AtRestTest::movedValuesAreLeftOutAndLogged()
{
    QFETCH(bool, fromOtherUser);
    QFETCH(QString, fromColumn);
    QFETCH(QString, toColumn);
    QFETCH(bool, sameRow);
    const int target = createItem(m_two.client, m_two.me->userId, kBank);
    // A second entry that stays intact for its owner, to show that one bad value does not take the
    // rest of the list with it.
    const int kept = createItem(m_two.client, m_two.me->userId, kMail);
    const int theirs = createItem(m_two.other, m_two.you->userId, kMail);
    QVERIFY(target > 0 && kept > 0 && theirs > 0);
    // Within one row the source is the target itself; otherwise it is another entry, of the other
    // user or of the same one.
    const int source = fromOtherUser ? theirs : sameRow ? target : kept;
    QVERIFY(copyStoredValue(m_two.server.databasePath(), source, fromColumn, target, toColumn));

    // Marks the end of the log, so that only lines written by the listing below are searched.
    const qsizetype logStart = m_two.server.log().size();
    // The target is gone as a whole, although four of its five texts would still open.
    QCOMPARE(listedTexts(m_two.me->listRows(m_two.client)),
             (QHash<int, QStringList>{{kept, kMail.texts()}}));
    const QString log = m_two.server.log().mid(logStart);
    QVERIFY2(log.contains(QStringLiteral("entry %1 of user %2 left out of the list")
                              .arg(target)
                              .arg(m_two.me->userId)),
             qPrintable(log));
    // The log names the column the value was moved to, since that is where opening it fails.
    QVERIFY2(log.contains(QStringLiteral("field \"%1\" does not open").arg(toColumn)),
             qPrintable(log));
    // The owner of the source row still sees it whole.
    QCOMPARE(listedTexts(m_two.you->listRows(m_two.other)),
             (QHash<int, QStringList>{{theirs, kMail.texts()}}));
}

void AtRestTest::firstStartMakesAPrivateKeyFile()
{
    TestServer server;
    QHash<int, Entry> entries;
    makeVault(server, &entries);
    if (QTest::currentTestFailed())
        return;
    const QString keyPath = server.databasePath() + ".key";
    const QFileInfo key(keyPath);
    QCOMPARE(key.size(), qint64(VaultKey::kBytes));
    // Only the owner may read and write the key, whatever umask the server was started with here.
    QCOMPARE(fileMode(keyPath), 0600);
    QVERIFY2(
        server.log().contains(
            QStringLiteral("created vault key file %1: back it up").arg(key.absoluteFilePath())),
        qPrintable(server.log()));

    // A restart loads the same key: nothing new is made and every entry opens.
    const QByteArray keyBefore = fileBytes(keyPath);
    const qsizetype logStart = server.log().size();
    QVERIFY2(server.start(), qPrintable(server.log()));
    // Only the part of the log since the restart counts; the first start did write this line.
    QVERIFY(!server.log().mid(logStart).contains("created vault key file"));
    QCOMPARE(fileBytes(keyPath), keyBefore);
    const QList<StoredRow> rows = storedRows(server.databasePath());
    QCOMPARE(openedValues(keyPath, rows), expectedValues(rows, entries));
}

void AtRestTest::unusableKeyStopsTheServer_data()
{
    QTest::addColumn<QByteArray>("keyBytes"); // empty: the vault's own key
    QTest::addColumn<int>("permissions");     // -1: no key file at all
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("error");

    // The same key works from another path, so the rows that fail do so for their content or mode
    // and not for their place.
    QTest::newRow("own key, copied elsewhere") << QByteArray() << int(kOwnerOnly) << true << "";
    // Has the right length and mode, so only the check against the database can turn it down.
    QTest::newRow("wrong key") << QByteArray(32, 'k') << int(kOwnerOnly) << false
                               << "does not open database";
    // Owner read and write give 0600, group read adds 0040 and others' read 0004, which makes the
    // 0644 in the message.
    QTest::newRow("own key, mode 0644")
        << QByteArray() << int(kOwnerOnly | QFile::ReadGroup | QFile::ReadOther) << false
        << "has mode 0644 and is open to group or others";
    QTest::newRow("own key, group may write")
        << QByteArray() << int(kOwnerOnly | QFile::WriteGroup) << false << "has mode 0620";
    // 31 and 33 bytes lie right on either side of the 32 required, so both a short and a long file
    // are covered.
    QTest::newRow("31 bytes") << QByteArray(31, 'k') << int(kOwnerOnly) << false
                              << "holds 31 bytes instead of 32";
    QTest::newRow("33 bytes") << QByteArray(33, 'k') << int(kOwnerOnly) << false
                              << "holds 33 bytes instead of 32";
    QTest::newRow("missing") << QByteArray() << -1 << false << "does not exist";
}

void AtRestTest::unusableKeyStopsTheServer()
{
    QFETCH(QByteArray, keyBytes);
    QFETCH(int, permissions);
    QFETCH(bool, starts);
    QFETCH(QString, error);
    TestServer server;
    QHash<int, Entry> entries;
    makeVault(server, &entries);
    if (QTest::currentTestFailed())
        return;
    const QList<StoredRow> before = storedRows(server.databasePath());
    // The data tag makes the path differ from row to row, so the "missing" row cannot find a file
    // left by an earlier one.
    const QString keyPath = m_dir.filePath(QStringLiteral("key-%1").arg(QTest::currentDataTag()));
    if (permissions >= 0) {
        // The vault's own key is copied from beside the database, where the server made it at its
        // first start.
        const QByteArray bytes =
            keyBytes.isEmpty() ? fileBytes(server.databasePath() + ".key") : keyBytes;
        QVERIFY(writeKeyFile(keyPath, bytes, QFile::Permissions(permissions)));
    }

    const Run run = runServer(baseArgs(server) + QStringList{"--key-file", keyPath});
    QCOMPARE(run.listened, starts);
    if (!starts) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("keldrona-server: ") && run.err.contains(error),
                 qPrintable(run.err));
        // The whole reason has to fit on one line.
        QVERIFY2(!run.err.contains(u'\n'), qPrintable(run.err));
    }
    // A start without a key file must not make one: these entries are sealed with another key,
    // which a new one could not replace.
    QCOMPARE(QFileInfo::exists(keyPath), permissions >= 0);
    // Holds for every row, including the one that starts: neither a refused nor a successful start
    // may touch stored values.
    QCOMPARE(storedRows(server.databasePath()), before);
}

void AtRestTest::rotationMovesEveryEntryToTheNewKey()
{
    TestServer server;
    QHash<int, Entry> entries;
    makeVault(server, &entries);
    if (QTest::currentTestFailed())
        return;
    const QString oldKey = server.databasePath() + ".key";
    // The file does not exist yet; the rotation creates it.
    const QString newKey = m_dir.filePath("rotated.key");
    const QByteArray oldBytes = fileBytes(oldKey);

    const Run run = runServer(baseArgs(server) + QStringList{"--rotate-key", newKey});
    QCOMPARE(run.exitCode, 0);
    // A rotation run ends by itself and must not begin to serve.
    QVERIFY(!run.listened);
    // Both users' entries count, so the message says 4 here.
    QVERIFY2(run.err.contains(QStringLiteral("re-sealed %1 entries").arg(entries.size())),
             qPrintable(run.err));
    QCOMPARE(QFileInfo(newKey).size(), qint64(VaultKey::kBytes));
    // The old key file stays as it was, which leaves it to the operator to replace it.
    QCOMPARE(fileBytes(oldKey), oldBytes);
    QVERIFY(fileBytes(newKey) != oldBytes);

    const QList<StoredRow> rows = storedRows(server.databasePath());
    QCOMPARE(openedValues(newKey, rows), expectedValues(rows, entries));
    // Not a single value may still open with the old key, or the rotation would have passed it
    // over.
    QCOMPARE(openedValues(oldKey, rows), (QHash<QString, QString>()));
    // Without a key file argument this run takes the old key beside the database and has to be
    // refused.
    const Run withOld = runServer(baseArgs(server));
    QCOMPARE(withOld.exitCode, 1);
    QVERIFY2(withOld.err.contains("does not open database"), qPrintable(withOld.err));

    // The documented last step: the new key takes the old one's place.
    QVERIFY(QFile::remove(oldKey));
    QVERIFY(QFile::rename(newKey, oldKey));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    // Put together by hand from the address and password used in makeVault(), with the user id
    // read from the database.
    const TestAccount first{"first@example.org", "c", rows.first().userId};
    QVERIFY(first.login(client));
    QHash<int, QStringList> expected;
    // A user sees only their own entries, so two of the four are expected.
    for (const StoredRow &row : rows)
        if (row.userId == first.userId)
            expected.insert(row.id, entries.value(row.id).texts());
    QCOMPARE(listedTexts(first.listRows(client)), expected);
}

void AtRestTest::failedRotationChangesNothing_data()
{
    // A short word that the test below turns into the actual fault; a word it does not know would
    // be taken as the missing old key.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");

    QTest::newRow("a value moved to another user") << "moved"
                                                   << "does not open";
    QTest::newRow("new key names the key in use") << "same"
                                                  << "names the key file in use";
    QTest::newRow("new key of the wrong length") << "short"
                                                 << "holds 16 bytes instead of 32";
    QTest::newRow("old key missing") << "no old key"
                                     << "does not exist";
}

void AtRestTest::failedRotationChangesNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    TestServer server;
    QHash<int, Entry> entries;
    makeVault(server, &entries);
    if (QTest::currentTestFailed())
        return;
    const QString oldKey = server.databasePath() + ".key";
    QString newKey = m_dir.filePath(QStringLiteral("new-%1").arg(QTest::currentDataTag()));
    QStringList args = baseArgs(server);
    // Worked out before any fault is made, while every value is still in its place.
    QHash<QString, QString> stillOpening =
        expectedValues(storedRows(server.databasePath()), entries);
    if (fault == "moved") {
        const QList<StoredRow> rows = storedRows(server.databasePath());
        // The first and the last row belong to different users, so the copied note cannot open
        // where it is put.
        QVERIFY(copyStoredValue(server.databasePath(), rows.first().id, "note", rows.last().id,
                                "note"));
        // The moved note fails to open from the start, not because of the rotation. Of the 4 times
        // 5 values, 19 have to remain.
        stillOpening.remove(rowPlace(rows.last(), kTextColumns.indexOf("note")));
    } else if (fault == "same") {
        newKey = oldKey;
    } else if (fault == "short") {
        QVERIFY(writeKeyFile(newKey, QByteArray(16, 'n'), kOwnerOnly));
    } else {
        // Only the path handed to the server is absent. The real key stays beside the database, so
        // the checks on it below hold for this fault too.
        args << "--key-file" << m_dir.filePath("absent.key");
    }
    // Taken after the fault is in place, so that the comparison shows only what the rotation run
    // did.
    const QList<StoredRow> before = storedRows(server.databasePath());
    const QByteArray oldBytes = fileBytes(oldKey);

    const Run run = runServer(args + QStringList{"--rotate-key", newKey});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("keldrona-server: ") && run.err.contains(error),
             qPrintable(run.err));
    QVERIFY2(!run.err.contains(u'\n'), qPrintable(run.err));
    // In the "moved" case some values may have been re-sealed before the bad one was reached; the
    // rollback has to bring them all back.
    QCOMPARE(storedRows(server.databasePath()), before);
    QCOMPARE(fileBytes(oldKey), oldBytes);
    QCOMPARE(openedValues(oldKey, before), stillOpening);
}

void AtRestTest::serverRefusesWritesAfterRotationElsewhere()
{
    TestServer server;
    QHash<int, Entry> entries;
    makeVault(server, &entries);
    if (QTest::currentTestFailed())
        return;
    // This server loads the old key and keeps running while a second process rotates.
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    const TestAccount first{"first@example.org", "c", storedRows(server.databasePath())[0].userId};
    QVERIFY(first.login(client));

    const QString newKey = m_dir.filePath("while-running.key");
    // The test database is SQLite, where a rotation does not look for other servers and therefore
    // succeeds.
    const Run run = runServer(baseArgs(server) + QStringList{"--rotate-key", newKey});
    QCOMPARE(run.exitCode, 0);
    const qsizetype logStart = server.log().size();
    const QJsonObject created = client.call("piCreateNew", itemValues(0, first.userId, kBank));
    // The client is told only that the call failed, while the reason goes to the log, which is
    // checked next.
    QVERIFY2(created.value("error").toString().contains("could not complete"),
             qPrintable(QJsonDocument(created).toJson()));
    QVERIFY2(server.log().mid(logStart).contains("vault key of the database changed"),
             qPrintable(server.log().mid(logStart)));
    // Nothing was added under the old key.
    const QList<StoredRow> rows = storedRows(server.databasePath());
    // An entry added after the rotation would have an id missing from entries and break this
    // comparison.
    QCOMPARE(openedValues(newKey, rows), expectedValues(rows, entries));
}

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(AtRestTest)

#include "test_atrest.moc"
