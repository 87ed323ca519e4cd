/*
 * Checks parts of the server directly, without starting it: the login throttle, account codes,
 * schema migration, lists read over two connections, and the parsing of addresses, options and
 * database URLs. Table-driven tests get their rows from the slot of the same name ending in _data,
 * which Qt Test runs first. Tests that need storage make a new database in their own temporary
 * directory and open one or more VaultStore objects on it. Times are passed in as plain numbers,
 * so waits of seconds or a day are tested without sleeping.
 */
#include "fieldcipher.h"
#include "loginthrottle.h"
#include "mailmessage.h"
#include "servermethods.h"
#include "serveroptions.h"
#include "servertests.h"
#include "storeerror.h"
#include "testpostgres.h"
#include "testserver.h"
#include "vaultstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// A new database on the storage under test.
std::optional<DatabaseLocation> newDatabase(const QTemporaryDir &dir)
{
    // The SQLite file lies in the caller's temporary directory, so dir must outlive every store
    // opened on the returned location.
    if (TestServer::storageUnderTest() == TestServer::Storage::SQLite)
        return DatabaseLocation::sqliteFile(dir.filePath(QStringLiteral("parts.db")));
    QString error;
    // One error string serves all three steps: getting the shared server, creating a database and
    // parsing its URL. A failed step leaves url empty or location unset, so the later ones are
    // skipped or yield nothing, and the warning below prints the reason. Callers only have to
    // check the optional.
    TestPostgres *postgres = TestPostgres::shared(&error);
    const QString url = postgres ? postgres->createDatabase(&error) : QString();
    std::optional<DatabaseLocation> location =
        url.isEmpty() ? std::nullopt : DatabaseLocation::fromUrl(url, &error);
    if (!location)
        qWarning("%s", qPrintable(error));
    return location;
}

// Runs statements on a database behind the store's back.
bool runStatements(const DatabaseLocation &location, const QStringList &statements)
{
    // Qt keeps connections in a registry by name. The fixed name can be used again because each
    // call removes it before returning.
    const QString name = QStringLiteral("parts-direct");
    bool done = false;
    {
        // The inner block ends the life of db before removeDatabase(): Qt wants no QSqlDatabase or
        // query still using a connection when it is removed.
        QSqlDatabase db = location.addConnection(name);
        // done starts as the result of open() and is and-ed with each statement, so the first
        // failure skips the rest. There is no transaction here: statements that ran before the
        // failure stay in effect.
        done = db.open();
        for (const QString &statement : statements)
            done = done && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. No
// state is kept between them: each test builds its own stores, so a row cannot see what an earlier
// row wrote.
class PartsTest : public QObject
{
    Q_OBJECT

private slots:
    void throttle_data();
    void throttle();
    void triesAtOnceAreCountedExactly_data();
    void triesAtOnceAreCountedExactly();
    void lastWrongAttemptVoidsOnlyItsCode();
    void olderSchemasAreMigrated_data();
    void olderSchemasAreMigrated();
    void listsSeeWritesOfOtherConnections();
    void usableAddresses_data();
    void usableAddresses();
    void reversed_data();
    void reversed();
    void options_data();
    void options();
    void databaseUrls_data();
    void databaseUrls();
};

// Each step is "fail <email> <peer> <ms>" (a wrong credential), "pass
// <email> <peer> <ms>" (a right one), "code <email> <peer> <ms>" (a wrong
// code) or "<count>x <step> <email> <peer-prefix> <ms>" (count steps, each
// from its own address peer-prefix.1, .2, ...); every step's try must be let
// through. Then a question "wait <email> <peer> <ms>" for a credential is
// answered with the expected seconds.
void PartsTest::throttle_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<qint64>("wait");

    // Failures at 0, 1000, 2000, 3000 and 4000 ms. The hold counts from the last one, so 30 s end
    // at 4000 + 30000 = 34000 ms, which the rows below probe on both sides.
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << QStringLiteral("fail a@x.org 10.0.0.1 %1").arg(i * 1000);
    // The sixth failure comes at 34000 ms, the first moment at which the pair may try again; a
    // millisecond earlier the step itself would be refused and the test would fail there.
    const QStringList six = five + QStringList{"fail a@x.org 10.0.0.1 34000"};
    QTest::newRow("nothing failed") << QStringList{} << "a@x.org"
                                    << "10.0.0.1" << 0LL << 0LL;
    QTest::newRow("four failures are free") << five.mid(0, 4) << "a@x.org"
                                            << "10.0.0.1" << 3000LL << 0LL;
    QTest::newRow("the fifth holds the pair 30 s") << five << "a@x.org"
                                                   << "10.0.0.1" << 4000LL << 30LL;
    // At 4001 ms 29999 ms are left. Rounded down this would be 29 s, and a client waiting that
    // long would be refused again.
    QTest::newRow("the wait is rounded up") << five << "a@x.org"
                                            << "10.0.0.1" << 4001LL << 30LL;
    QTest::newRow("last millisecond of the wait") << five << "a@x.org"
                                                  << "10.0.0.1" << 33999LL << 1LL;
    QTest::newRow("after the wait") << five << "a@x.org"
                                    << "10.0.0.1" << 34000LL << 0LL;
    QTest::newRow("the sixth, after the wait, doubles it") << six << "a@x.org"
                                                           << "10.0.0.1" << 34000LL << 60LL;
    QTest::newRow("other letter case") << five << "A@X.ORG"
                                       << "10.0.0.1" << 4000LL << 30LL;
    QTest::newRow("the owner's address is not held") << six << "a@x.org"
                                                     << "10.0.0.9" << 34000LL << 0LL;
    QTest::newRow("the guesser's other accounts are not held") << six << "b@x.org"
                                                               << "10.0.0.1" << 34000LL << 0LL;
    QTest::newRow("success clears the pair")
        << five + QStringList{"pass a@x.org 10.0.0.1 34000"} << "a@x.org"
        << "10.0.0.1" << 34000LL << 0LL;
    // A success clears only the pair it came from. Otherwise the owner's own login would hand the
    // guesser a fresh set of free tries.
    QTest::newRow("success elsewhere leaves the guesser held")
        << six + QStringList{"pass a@x.org 10.0.0.9 34000"} << "a@x.org"
        << "10.0.0.1" << 34000LL << 60LL;
    // The last failure was at 34000 ms and a day is 86400000 ms, which gives 86434000. The new
    // failure there must count as the first: as the seventh it would hold the pair again, and the
    // question would not get 0.
    QTest::newRow("a pair is forgotten a day after its last failure")
        << six + QStringList{"fail a@x.org 10.0.0.1 86434000"} << "a@x.org"
        << "10.0.0.1" << 86434000LL << 0LL;
    // The codes are wrong but the question is about a credential: both scopes count against the
    // same pair.
    QTest::newRow("five wrong codes from one address hold it")
        << QStringList(5, QStringLiteral("code a@x.org 10.0.0.1 0")) << "a@x.org"
        << "10.0.0.1" << 0LL << 30LL;
    // A hundred wrong credentials from as many addresses would use up the account's ceiling, as a
    // later row shows; a hundred wrong codes must not.
    QTest::newRow("wrong codes leave the account's ceiling alone")
        << QStringList{"100x code a@x.org 10.0.1 0"} << "a@x.org"
        << "10.0.0.9" << 0LL << 0LL;
    QTest::newRow("a right try gives its failure back")
        << QStringList{"99x fail a@x.org 10.0.1 0", "pass a@x.org 10.0.0.8 0"} << "a@x.org"
        << "10.0.0.9" << 0LL << 0LL;
    QTest::newRow("ninety-nine addresses stay under the ceiling")
        << QStringList{"99x fail a@x.org 10.0.1 0"} << "a@x.org"
        << "10.0.0.9" << 0LL << 0LL;
    // No pair is held here, as each address failed once. The wait comes from the account's own
    // count, which is full at 100 and frees one place every 36 s.
    QTest::newRow("a hundred reach it: a new address waits for the refill")
        << QStringList{"100x fail a@x.org 10.0.1 0"} << "a@x.org"
        << "10.0.0.9" << 0LL << 36LL;
    QTest::newRow("the ceiling refills: one try every 36 s")
        << QStringList{"100x fail a@x.org 10.0.1 0"} << "a@x.org"
        << "10.0.0.9" << 36000LL << 0LL;
    QTest::newRow("an address that logged in before may still try")
        << QStringList{"pass a@x.org 10.0.0.9 0", "100x fail a@x.org 10.0.1 0"} << "a@x.org"
        << "10.0.0.9" << 0LL << 0LL;
    QTest::newRow("the ceiling is per account")
        << QStringList{"100x fail a@x.org 10.0.1 0"} << "b@x.org"
        << "10.0.0.9" << 0LL << 0LL;
}

// Replays the steps on a new database, then asks the question. The throttle keeps its counts in
// the store, so a row starts from zero because its database is new.
void PartsTest::throttle()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, email);
    QFETCH(QString, peer);
    QFETCH(qint64, atMs);
    QFETCH(qint64, wait);
    const QTemporaryDir dir;
    const std::optional<DatabaseLocation> location = newDatabase(dir);
    QVERIFY(location);
    VaultStore store(*location);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    LoginThrottle throttle(store.loginCounts());
    for (const QString &step : std::as_const(steps)) {
        QStringList parts = step.split(u' ');
        int count = 1;
        // A leading "100x" is taken off the list, which moves the step's word back to parts[0];
        // from here both forms have the same layout: word, email, peer, ms.
        if (parts[0].endsWith(u'x'))
            count = parts.takeFirst().chopped(1).toInt();
        for (int i = 1; i <= count; ++i) {
            const QString peerOf = count == 1 ? parts[2] : parts[2] + u'.' + QString::number(i);
            const qint64 ms = parts[3].toLongLong();
            const auto scope =
                parts[0] == "code" ? LoginThrottle::Scope::Code : LoginThrottle::Scope::Credential;
            // A try is booked as a failure at the moment it is let through, and 0 means let
            // through. So "fail" and "code" steps need nothing more, and only "pass" has to report
            // back to undo the booking.
            QCOMPARE(throttle.reserveTry(parts[1], peerOf, ms, scope), 0);
            if (parts[0] == "pass")
                throttle.recordSuccess(parts[1], peerOf, ms, scope);
        }
    }
    // The question is a try like the others and would be booked too if let through, so it can be
    // asked only once per row.
    QCOMPARE(throttle.reserveTry(email, peer, atMs, LoginThrottle::Scope::Credential), wait);
}

void PartsTest::triesAtOnceAreCountedExactly_data()
{
    QTest::addColumn<bool>("oneAddress"); // else each try from an address of its own
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("letThrough");

    // The fifth failure starts the hold, so five of the 20 tries pass and the other 15 are
    // refused.
    QTest::newRow("one address: the free failures, no more") << true << 20 << 5;
    QTest::newRow("many addresses below the ceiling: none lost") << false << 20 << 20;
    QTest::newRow("many addresses past the ceiling: the ceiling") << false << 120 << 100;
}

// Two instances' stores and several threads each try one account at once:
// exactly as many tries pass as the throttle lets through one by one, and
// every one of them is counted.
void PartsTest::triesAtOnceAreCountedExactly()
{
    QFETCH(bool, oneAddress);
    QFETCH(int, tries);
    QFETCH(int, letThrough);
    const QTemporaryDir dir;
    const std::optional<DatabaseLocation> location = newDatabase(dir);
    QVERIFY(location);
    // Two stores on one database stand for two server instances. Whatever keeps the count exact
    // must therefore work through the database, not through memory inside one store.
    VaultStore first(*location);
    VaultStore second(*location);
    QString error;
    QVERIFY2(first.open(&error) && second.open(&error), qPrintable(error));
    constexpr int kThreads = 4;
    QAtomicInt passed = 0;
    QList<QThread *> threads;
    // Even threads use the first store and odd ones the second. i is captured by value since the
    // loop changes it while threads run; the rest are references to locals, so the threads must
    // end before this function does.
    for (int i = 0; i < kThreads; ++i)
        threads << QThread::create([&, i, &store = i % 2 == 0 ? first : second] {
            LoginThrottle throttle(store.loginCounts());
            // Each thread takes every fourth number from its own start: thread 1 takes 1, 5, 9 and
            // so on. Together they cover 0 to tries - 1 once each, so no address is used twice in
            // the rows with many.
            for (int n = i; n < tries; n += kThreads) {
                const QString peer = oneAddress
                                         ? QStringLiteral("10.0.0.1")
                                         : QStringLiteral("10.1.%1.%2").arg(n / 200).arg(n % 200);
                // All tries carry the same time, 1000 ms. No hold can run out and no place can
                // refill in between, so the expected number does not depend on how fast the
                // threads run.
                if (throttle.reserveTry(QStringLiteral("a@x.org"), peer, 1000,
                                        LoginThrottle::Scope::Credential) == 0)
                    passed.fetchAndAddRelaxed(1);
            }
        });
    for (QThread *thread : std::as_const(threads))
        thread->start();
    // The counts below are read only after every thread has ended. A thread that hangs fails the
    // test after a minute instead of blocking the run.
    for (QThread *thread : std::as_const(threads)) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(passed.loadRelaxed(), letThrough);
    // The store's key for a pair is the email, a line break and the address; the account's key is
    // the email alone.
    const LoginCounts counts = first.loginCounts().loginCounts(QStringLiteral("a@x.org\n10.0.0.1"),
                                                               QStringLiteral("a@x.org"));
    // The account's use is kept as refill time, not as a number of tries: each try let through
    // costs kAccountRefillMs / kAccountCeiling. Refused tries must add nothing, so with one
    // address the sum is that of 5 tries, not 20.
    QCOMPARE(counts.account.spentMs,
             letThrough * LoginThrottle::kAccountRefillMs / LoginThrottle::kAccountCeiling);
    if (oneAddress)
        QCOMPARE(counts.pair.failures, letThrough);
}

// A code replaced between the last attempt on the old one and its voiding
// stays live.
void PartsTest::lastWrongAttemptVoidsOnlyItsCode()
{
    const QTemporaryDir dir;
    const std::optional<DatabaseLocation> location = newDatabase(dir);
    QVERIFY(location);
    VaultStore store(*location);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    AccountDetails details;
    details.email = QStringLiteral("codes@x.org");
    const int userId = store.accounts().createUser(details, QStringLiteral("hash"), 1);
    QVERIFY(userId > 0);
    AccountStore &accounts = store.accounts();
    // The code allows one attempt, so the take below uses it up and reports 0 left. It still
    // returns the hash, which the caller needs to compare and to name the code it voids.
    accounts.putCode(userId, CodePurpose::Reset, QStringLiteral("old"), 100, 1);
    const auto last = accounts.takeCodeAttempt(userId, CodePurpose::Reset, 10);
    QVERIFY(last);
    QCOMPARE(last->attemptsLeft, 0);
    accounts.putCode(userId, CodePurpose::Reset, QStringLiteral("new"), 100, 5);
    // This is the late voiding: it names the old hash while the new code is already in place.
    // Dropping by user and purpose alone would remove the new code here.
    accounts.dropCode(userId, CodePurpose::Reset, last->codeHash);
    const auto next = accounts.takeCodeAttempt(userId, CodePurpose::Reset, 10);
    QVERIFY(next);
    QCOMPARE(next->codeHash, QStringLiteral("new"));
    // Dropping with the matching hash does remove the code. This shows that the earlier drop had
    // no effect because of its hash, and not because dropping never works.
    accounts.dropCode(userId, CodePurpose::Reset, next->codeHash);
    QVERIFY(!accounts.takeCodeAttempt(userId, CodePurpose::Reset, 10));
}

void PartsTest::olderSchemasAreMigrated_data()
{
    QTest::addColumn<QStringList>("makeOlder"); // run on a database of the latest version
    QTest::addColumn<QString>("error");         // part of the refusal; empty: migrated

    // Each list undoes one schema step and builds on the one before, so version 2 runs all three
    // sets in turn. The version is written several times, and the last UPDATE decides. A new
    // schema version needs its own undo step at the front.
    const QStringList version4{"DROP INDEX items_user_order",
                               "CREATE INDEX items_user ON items(user_id)",
                               "UPDATE meta SET value = '4' WHERE key = 'schema_version'"};
    const QStringList version3 =
        version4 + QStringList{"DROP TABLE code_events", "DROP INDEX codes_hash",
                               "ALTER TABLE mail_queue DROP COLUMN code_hash",
                               "UPDATE meta SET value = '3' WHERE key = 'schema_version'"};
    const QStringList version2 =
        version3 + QStringList{"DROP TABLE login_pairs", "DROP TABLE login_accounts",
                               "UPDATE meta SET value = '2' WHERE "
                               "key = 'schema_version'"};
    QTest::newRow("version 4") << version4 << QString();
    QTest::newRow("version 3") << version3 << QString();
    QTest::newRow("version 2 with the mail queue") << version2 << QString();
    // A version 2 database may or may not have the mail queue, so migration has to cope with both:
    // adding the column to an existing table and creating the table whole.
    QTest::newRow("version 2 without the mail queue")
        << (version2 + QStringList{"DROP TABLE mail_queue"}) << QString();
    QTest::newRow("newer than the server")
        << QStringList{"UPDATE meta SET value = '99' WHERE key = 'schema_version'"}
        << "schema version 99 is newer";
    QTest::newRow("version 1")
        << QStringList{"UPDATE meta SET value = '1' WHERE key = 'schema_version'"}
        << "schema version 1 cannot be migrated";
}

// Makes a current database with one account, turns it back with the row's statements and opens it
// again. Either the open is refused with the expected text, or the account survives and the newer
// tables work.
void PartsTest::olderSchemasAreMigrated()
{
    QFETCH(QStringList, makeOlder);
    QFETCH(QString, error);
    const QTemporaryDir dir;
    const std::optional<DatabaseLocation> location = newDatabase(dir);
    QVERIFY(location);
    QString failure;
    int userId = 0;
    {
        VaultStore store(*location);
        QVERIFY2(store.open(&failure), qPrintable(failure));
        AccountDetails details;
        details.email = QStringLiteral("kept@x.org");
        userId = store.accounts().createUser(details, QStringLiteral("hash"), 1);
        QVERIFY(userId > 0);
    }
    // The store above is already destroyed, so its connections do not stand in the way of the
    // schema changes. True means that every statement ran, so the database really has the older
    // shape.
    QVERIFY(runStatements(*location, makeOlder));

    VaultStore store(*location);
    const bool opened = store.open(&failure);
    if (!error.isEmpty()) {
        QVERIFY(!opened);
        QVERIFY2(failure.contains(error), qPrintable(failure));
        return;
    }
    QVERIFY2(opened, qPrintable(failure));
    const auto kept = store.accounts().userByEmail(QStringLiteral("kept@x.org"));
    QVERIFY(kept);
    QCOMPARE(kept->id, userId);
    LoginThrottle throttle(store.loginCounts());
    // A try let through and then counted as one failure shows that the login tables exist and can
    // be written, including in the rows that dropped them.
    QCOMPARE(throttle.reserveTry(QStringLiteral("kept@x.org"), QStringLiteral("10.0.0.1"), 1000,
                                 LoginThrottle::Scope::Credential),
             0);
    QCOMPARE(store.loginCounts()
                 .loginCounts(QStringLiteral("kept@x.org\n10.0.0.1"), QStringLiteral("kept@x.org"))
                 .pair.failures,
             1);
    // The results are not read: a missing table or column would make the statement fail, and that
    // is all that is asked.
    QVERIFY(runStatements(*location, {"SELECT count(*), max(code_hash) FROM mail_queue",
                                      "SELECT count(*) FROM code_events"}));
    // Opened again, it is at the latest version and nothing runs twice.
    VaultStore again(*location);
    QVERIFY2(again.open(&failure), qPrintable(failure));
}

// The list's statement is kept prepared on each connection. Left open after
// reading, it would hold SQLite's connection on the snapshot it read: the
// thread's next statements would miss what other connections wrote since,
// and its next write would fail.
void PartsTest::listsSeeWritesOfOtherConnections()
{
    const QTemporaryDir dir;
    const std::optional<DatabaseLocation> location = newDatabase(dir);
    QVERIFY(location);
    // Two stores mean two connections, so what the writer commits reaches the reader only through
    // the database. Both get the same key, but the reader gets it later, so that its first list
    // can fail.
    VaultStore reader(*location);
    VaultStore writer(*location);
    const std::optional<VaultKey> key = VaultKey::generate();
    QVERIFY(key);
    QString error;
    QVERIFY2(reader.open(&error) && writer.open(&error), qPrintable(error));
    AccountDetails details;
    details.email = QStringLiteral("lists@x.org");
    const int userId = writer.accounts().createUser(details, QStringLiteral("hash"), 1);
    ItemFields fields;
    fields.entryDate = QDateTime::fromSecsSinceEpoch(1);
    QVERIFY2(writer.key().useCipher(FieldCipher(*key), &error), qPrintable(error));
    writer.items().addItem(userId, fields, 1);

    // A list that fails half-way (no key yet to open the texts) leaves no
    // snapshot behind either.
    QVERIFY_THROWS_EXCEPTION(StoreError, reader.items().items(userId));
    // written is the number of items there should be after the round's addItem(). Round 2 follows
    // the list that failed, round 3 follows one that was read to the end, so both ways of leaving
    // the statement are covered.
    for (int written = 2; written <= 3; ++written) {
        details.email = QStringLiteral("other%1@x.org").arg(written);
        writer.accounts().createUser(details, QStringLiteral("hash"), 1);
        // A different statement on the reader's connection: it would miss the account just created
        // if the list before it still held the old snapshot.
        QVERIFY(reader.accounts().userByEmail(details.email));
        writer.items().addItem(userId, fields, 1);
        if (written == 2)
            QVERIFY2(reader.key().useCipher(FieldCipher(*key), &error), qPrintable(error));
        QCOMPARE(reader.items().items(userId).size(), written);
    }
    // The reader now writes after its own lists, the case in which a held snapshot would make the
    // write fail. The writer then has to see four items: three of its own and this one.
    reader.items().addItem(userId, fields, 1);
    QCOMPARE(writer.items().items(userId).size(), 4);
}

void PartsTest::usableAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "anne@example.org" << true;
    QTest::newRow("plus and dots") << "anne.b+vault@mail.example.org" << true;
    QTest::newRow("non-ASCII") << "zoë@exämple.org" << true;
    QTest::newRow("no @") << "anne.example.org" << false;
    QTest::newRow("two @") << "anne@b@example.org" << false;
    QTest::newRow("nothing before @") << "@example.org" << false;
    QTest::newRow("nothing after @") << "anne@" << false;
    QTest::newRow("blank") << "anne @example.org" << false;
    // Accepted, the line break would let the text after it become a header of its own in the mail.
    QTest::newRow("line break") << "anne@example.org\nBcc: x@y.org" << false;
    QTest::newRow("list") << "anne@example.org,b@example.org" << false;
    QTest::newRow("angle bracket") << "<anne@example.org>" << false;
    // "@example.org" has 12 characters: 243 + 12 = 255 is one too many, and 242 + 12 = 254 in the
    // next row is the longest accepted.
    QTest::newRow("255 characters") << QString(243, u'a') + "@example.org" << false;
    QTest::newRow("254 characters") << QString(242, u'a') + "@example.org" << true;
}

void PartsTest::usableAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(MailMessage::isUsableAddress(address), usable);
}

void PartsTest::reversed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ASCII") << "abc"
                           << "cba";
    // The emoji takes two UTF-16 units in a QString. Reversing unit by unit would swap the halves
    // and break it, so the pair has to move as one.
    QTest::newRow("outside the BMP") << "a😀b"
                                     << "b😀a";
    QTest::newRow("lines") << "1\n2"
                           << "2\n1";
}

void PartsTest::reversed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ServerMethods::reversed(text), expected);
}

void PartsTest::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text"); // part of the error, or what a setting must show

    using O = ServerOptions::Outcome;
    QTest::newRow("defaults") << QStringList{} << int(O::Run) << "127.0.0.1:45050";
    // Port 0 is accepted, although zero is refused for connections, idle timeout and workers
    // below.
    QTest::newRow("address and port")
        << QStringList{"--listen", "::1", "--port", "0"} << int(O::Run) << "::1:0";
    QTest::newRow("help") << QStringList{"--help"} << int(O::Help) << "--smtp-password-file";
    // 65535 is the highest port, so this is the first number out of range.
    QTest::newRow("port too big") << QStringList{"--port", "65536"} << int(O::Error) << "--port";
    QTest::newRow("port not a number") << QStringList{"--port", "x"} << int(O::Error) << "--port";
    // Only literal IP addresses are taken; a name is refused even if it would resolve.
    QTest::newRow("host name") << QStringList{"--listen", "localhost"} << int(O::Error)
                               << "--listen";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << int(O::Error) << "verbose";
    QTest::newRow("stray argument") << QStringList{"vault.db"} << int(O::Error) << "vault.db";
    QTest::newRow("SMTP without sender")
        << QStringList{"--smtp-url", "smtp://mail"} << int(O::Error) << "--smtp-from";
    QTest::newRow("plain relay with a user")
        << QStringList{"--smtp-url",  "smtp://mail", "--smtp-from",       "v@x.org",
                       "--smtp-user", "u",           "--smtp-plain-relay"}
        << int(O::Error) << "--smtp-plain-relay refuses an SMTP user or password";
    // The password file is this test program itself, a file sure to exist and be readable. The
    // error can then only come from the clash with the plain relay and not from a failed read.
    QTest::newRow("plain relay with a password file")
        << QStringList{"--smtp-url",           "smtp://mail",
                       "--smtp-from",          "v@x.org",
                       "--smtp-password-file", QCoreApplication::applicationFilePath(),
                       "--smtp-plain-relay"}
        << int(O::Error) << "--smtp-plain-relay refuses an SMTP user or password";
    QTest::newRow("unreadable authorities file")
        << QStringList{"--smtp-ca-file", "/nonexistent/ca.pem"} << int(O::Error)
        << "--smtp-ca-file: cannot read /nonexistent/ca.pem";
    QTest::newRow("unreadable password file")
        << QStringList{"--smtp-password-file", "/nonexistent/pw"} << int(O::Error)
        << "/nonexistent/pw";
    QTest::newRow("zero connections")
        << QStringList{"--max-connections", "0"} << int(O::Error) << "--max-connections";
    QTest::newRow("zero idle timeout")
        << QStringList{"--idle-timeout", "0"} << int(O::Error) << "--idle-timeout";
    QTest::newRow("zero workers") << QStringList{"--workers", "0"} << int(O::Error) << "--workers";
    QTest::newRow("workers not a number")
        << QStringList{"--workers", "two"} << int(O::Error) << "--workers";
    const QString url = QStringLiteral("postgresql://vault@db.example.org:5432/vault");
    QTest::newRow("PostgreSQL without key file")
        << QStringList{"--database", url} << int(O::Error) << "--key-file";
    QTest::newRow("two databases")
        << QStringList{"--database", url, "--key-file", "k", "--db", "v.db"} << int(O::Error)
        << "--db and --database";
    QTest::newRow("database not a URL") << QStringList{"--database", "vault.db", "--key-file", "k"}
                                        << int(O::Error) << "--database: not a PostgreSQL URL";
    QTest::newRow("backup of PostgreSQL")
        << QStringList{"--database", url, "--key-file", "k", "--backup", "copy.db"} << int(O::Error)
        << "back up a PostgreSQL database with pg_dump";
}

void PartsTest::databaseUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown"); // empty: refused

    QTest::newRow("full") << "postgresql://vault@db.example.org:5433/keldrona"
                          << "postgresql://vault@db.example.org:5433/keldrona";
    QTest::newRow("short scheme, no port") << "postgres://vault@db/keldrona"
                                           << "postgres://vault@db/keldrona";
    QTest::newRow("password never shown") << "postgresql://vault:s3cret@db/keldrona"
                                          << "postgresql://vault@db/keldrona";
    QTest::newRow("libpq options") << "postgresql://vault@db/keldrona?sslmode=verify-full"
                                   << "postgresql://vault@db/keldrona?sslmode=verify-full";
    // %20 decodes to a blank inside the option's value, and such a URL is refused whole rather
    // than passed on without the option.
    QTest::newRow("option with a blank") << "postgresql://vault@db/keldrona?options=-c%20x"
                                         << "";
    QTest::newRow("no database") << "postgresql://vault@db/"
                                 << "";
    QTest::newRow("path too deep") << "postgresql://vault@db/a/b"
                                   << "";
    QTest::newRow("other scheme") << "mysql://vault@db/keldrona"
                                  << "";
}

void PartsTest::databaseUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QString error;
    const std::optional<DatabaseLocation> location = DatabaseLocation::fromUrl(url, &error);
    // An empty shown means that the URL must be refused, so this one comparison catches both a bad
    // URL accepted and a good one turned down.
    QCOMPARE(location.has_value(), !shown.isEmpty());
    if (location) {
        QCOMPARE(location->engine(), DatabaseLocation::Engine::PostgreSQL);
        QCOMPARE(location->displayName(), shown);
    } else {
        QVERIFY(!error.isEmpty());
    }
}

void PartsTest::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    ServerOptions options;
    // The arguments start with the program's name, as on a real command line, so the row's own
    // arguments begin at the second place.
    const ServerOptions::Parsed parsed = options.parse(QStringList{"keldrona-server"} + args);
    QCOMPARE(int(parsed.outcome), outcome);
    // After Run the settings are read back as "address:port", so "::1" with port 0 gives "::1:0".
    // For help and errors the row names only a part of the text.
    if (parsed.outcome == ServerOptions::Outcome::Run)
        QCOMPARE(options.listenAddress.toString() + ":" + QString::number(options.port), text);
    else
        QVERIFY2(parsed.text.contains(text), qPrintable(parsed.text));
    // An error has to fit on one line; a line break at its end is allowed, since the text is
    // trimmed first.
    if (parsed.outcome == ServerOptions::Outcome::Error)
        QVERIFY(!parsed.text.trimmed().contains(u'\n'));
}

// PartsTest is known only in this file, so main() gets it as a plain QObject, which it owns and
// which is all that Qt Test needs to run the slots.
std::unique_ptr<QObject> makePartsTest()
{
    return std::make_unique<PartsTest>();
}

#include "partstest.moc"
