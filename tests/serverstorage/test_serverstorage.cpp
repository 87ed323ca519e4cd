// The storage's row cursor on both engines: the cells of each row exactly as
// stored, failures part-way through the rows as StoreError, the connection
// usable after every way a read can end, a read's statement prepared once and
// right after the tables or the connection change, the sessions read
// through it, and a list's texts the same whether opened ahead or as written.
#include "databaselocation.h"
#include "openeditems.h"
#include "rowcursor.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "testpostgres.h"
#include "textsealer.h"
#include "vaultstore.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>

namespace {

const QString kSqlite = QStringLiteral("sqlite");
const QString kPostgres = QStringLiteral("postgresql");
// A session's day without use, and when the sessions of the tests start.
constexpr qint64 kDay = 24 * 3600;
constexpr qint64 kStart = 1'800'000'000;

struct Cells
{
    QVariant text;     // a QString, or null for NULL
    qint64 number = 0; // a BIGINT column
    int small = 0;     // an INTEGER column
};

// The rows of a read: the text's bytes and both integers of each.
struct ReadRow
{
    QByteArray text;
    qint64 number;
    qint64 small;
    bool operator==(const ReadRow &) const = default;
};

QList<ReadRow> readAll(RowCursor &rows)
{
    QList<ReadRow> read;
    while (rows.next())
        read.append({rows.text(0).toByteArray(), rows.integer(1), rows.integer(2)});
    return read;
}

qsizetype countRows(RowCursor &rows)
{
    qsizetype count = 0;
    while (rows.next())
        ++count;
    return count;
}

// A new database on the test's own PostgreSQL server; nothing, with *error
// set, when there is none.
std::optional<DatabaseLocation> newPostgresDatabase(QString *error)
{
    TestPostgres *postgres = TestPostgres::shared(error);
    const QString url = postgres ? postgres->createDatabase(error) : QString();
    return url.isEmpty() ? std::nullopt : DatabaseLocation::fromUrl(url, error);
}

// The plan PostgreSQL makes for a user's list, one node a line.
QString listPlan(StatementRunner &sql, int userId)
{
    QSqlQuery plan = sql.run(
        QStringLiteral("EXPLAIN SELECT title, login_account, login_pass, web_url, note, id, "
                       "group_id, entry_date, favourite, modified_at FROM items WHERE user_id = %1 "
                       "ORDER BY id")
            .arg(userId));
    QString lines;
    while (plan.next())
        lines += plan.value(0).toString() + u'\n';
    return lines;
}

// The list's rows as Qt reads them: what a read in place must give.
QList<ReadRow> storedCells(StatementRunner &sql)
{
    QSqlQuery query = sql.run(QStringLiteral("SELECT body, number, small FROM cells ORDER BY id"));
    QList<ReadRow> rows;
    while (query.next())
        rows.append({query.value(0).toString().toUtf8(), query.value(1).toLongLong(),
                     query.value(2).toLongLong()});
    return rows;
}

// The statements of that text prepared on the runner's connection, and how
// often they ran.
std::pair<int, int> preparedRuns(StatementRunner &sql, const QString &engine, QString text)
{
    QSqlQuery query =
        engine == kSqlite
            ? sql.run(QStringLiteral("SELECT count(*), coalesce(sum(run), 0) FROM sqlite_stmt "
                                     "WHERE sql = ?"),
                      {text})
            : sql.run(QStringLiteral("SELECT count(*), coalesce(sum(generic_plans + "
                                     "custom_plans), 0) FROM pg_prepared_statements "
                                     "WHERE statement = '%1'")
                          .arg(text.replace(u'?', QStringLiteral("$1"))));
    if (!query.next())
        return {-1, -1};
    return {query.value(0).toInt(), query.value(1).toInt()};
}

// Texts "sealed" as "<field>:<item>:<plain>", so that a text opened for
// another field or entry shows; "broken" does not open.
class LabelSealer : public TextSealer
{
public:
    QString seal(const FieldBinding &binding, const QString &plain) const override
    {
        return QStringLiteral("%1:%2:%3").arg(binding.field).arg(binding.itemId).arg(plain);
    }
    std::optional<QString> open(const FieldBinding &binding, const QString &stored,
                                QString *reason) const override
    {
        const QString label = QStringLiteral("%1:%2:").arg(binding.field).arg(binding.itemId);
        if (!stored.startsWith(label)) {
            *reason = QStringLiteral("not sealed for %1").arg(label);
            return std::nullopt;
        }
        return stored.mid(label.size());
    }
    bool openInto(const FieldBinding &binding, QByteArrayView stored, QByteArray &plain,
                  QString *reason) const override
    {
        const std::optional<QString> opened =
            open(binding, QString::fromUtf8(stored.data(), stored.size()), reason);
        if (opened)
            plain.append(opened->toUtf8());
        return opened.has_value();
    }
};

} // namespace

Q_DECLARE_METATYPE(Cells)

class TestServerStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsCellsAsStored_data();
    void readsCellsAsStored();
    void failureMidReadThrows_data();
    void failureMidReadThrows();
    void readsBetweenUnfinishedQueries_data();
    void readsBetweenUnfinishedQueries();
    void lostConnectionMidReadThrows();
    void listStreamsInIndexOrder();
    void preparedReadAfterChange_data();
    void preparedReadAfterChange();
    void sessionRefusedAtOnceWhenEnded_data();
    void sessionRefusedAtOnceWhenEnded();
    void sessionKeptAliveByUse_data();
    void sessionKeptAliveByUse();
    void textsOpenedAheadOrAsWritten_data();
    void textsOpenedAheadOrAsWritten();

private:
    void addEngineRows(const char *name);
    // The database of the engine, or a skip of the row when it has none.
    std::unique_ptr<StatementRunner> runnerOn(const QString &engine);
    // A new vault database of the engine with one user, or nothing with
    // *error set.
    std::unique_ptr<VaultStore> newVault(const QString &engine, int *userId, QString *error);
    static void makeCellsTable(StatementRunner &sql, const QList<Cells> &rows);

    QTemporaryDir m_dir;
    std::optional<DatabaseLocation> m_postgres;
    QString m_postgresMissing;
};

void TestServerStorage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (TestPostgres::binaryFolder().isEmpty()) {
        m_postgresMissing = QStringLiteral("PostgreSQL is not installed (Debian package "
                                           "postgresql, installed by scripts/setup-deps)");
        return;
    }
    QString error;
    m_postgres = newPostgresDatabase(&error);
    QVERIFY2(m_postgres, qPrintable(error));
}

std::unique_ptr<StatementRunner> TestServerStorage::runnerOn(const QString &engine)
{
    if (engine == kSqlite)
        return std::make_unique<StatementRunner>(
            DatabaseLocation::sqliteFile(m_dir.filePath(QStringLiteral("cells.db"))));
    if (!m_postgres)
        return nullptr;
    return std::make_unique<StatementRunner>(*m_postgres);
}

std::unique_ptr<VaultStore> TestServerStorage::newVault(const QString &engine, int *userId,
                                                        QString *error)
{
    static int made = 0;
    std::optional<DatabaseLocation> location =
        engine == kSqlite ? DatabaseLocation::sqliteFile(
                                m_dir.filePath(QStringLiteral("vault-%1.db").arg(++made)))
                          : newPostgresDatabase(error);
    if (!location)
        return nullptr;
    auto vault = std::make_unique<VaultStore>(*location);
    if (!vault->open(error))
        return nullptr;
    StatementRunner sql(*location);
    QSqlQuery user = sql.run(QStringLiteral("INSERT INTO users (email, email_key, "
                                            "credential_hash, user_type_id, created_at) "
                                            "VALUES ('u', 'u', 'hash', 1, 0) RETURNING id"));
    if (!user.next()) {
        *error = QStringLiteral("no user was made");
        return nullptr;
    }
    *userId = user.value(0).toInt();
    return vault;
}

void TestServerStorage::addEngineRows(const char *name)
{
    for (const QString &engine : {kSqlite, kPostgres})
        QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
}

void TestServerStorage::makeCellsTable(StatementRunner &sql, const QList<Cells> &rows)
{
    sql.run(QStringLiteral("DROP TABLE IF EXISTS cells"));
    sql.run(QStringLiteral("CREATE TABLE cells (id INTEGER PRIMARY KEY, body TEXT, "
                           "number BIGINT NOT NULL, small INTEGER NOT NULL)"));
    for (qsizetype i = 0; i < rows.size(); ++i)
        sql.run(QStringLiteral("INSERT INTO cells (id, body, number, small) VALUES (?, ?, ?, ?)"),
                {int(i + 1), rows[i].text, rows[i].number, rows[i].small});
}

void TestServerStorage::readsCellsAsStored_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Cells>("cells");
    const QList<std::pair<const char *, Cells>> cases{
        {"empty text, zeros", {QString(""), 0, 0}},
        {"NULL text, minus one", {QVariant(), -1, -1}},
        {"non-ASCII text, largest integers",
         {QStringLiteral("Grüße, Ωmega ✓ 日本 𝄞"), std::numeric_limits<qint64>::max(),
          std::numeric_limits<int>::max()}},
        {"10,000 characters, smallest integers",
         {QString(4000, u'n') + QString(3000, u'é') + QString(3000, u'€'),
          std::numeric_limits<qint64>::min(), std::numeric_limits<int>::min()}},
        {"quotes and control characters, 64-bit negative",
         {QStringLiteral("it's \"quoted\" \\ back\tslash\nline\u0001"), -(qint64(1) << 40) - 7,
          -300}},
    };
    for (const auto &[name, cells] : cases)
        for (const QString &engine : {kSqlite, kPostgres})
            QTest::addRow("%s: %s", qPrintable(engine), name) << engine << cells;
}

// The row of the case between two plain ones: every cell as stored, the rows
// in order, none more.
void TestServerStorage::readsCellsAsStored()
{
    QFETCH(QString, engine);
    QFETCH(Cells, cells);
    const std::unique_ptr<StatementRunner> sql = runnerOn(engine);
    if (!sql)
        QSKIP(qPrintable(m_postgresMissing));
    const QList<Cells> stored{
        {QStringLiteral("before"), 1, 1}, cells, {QStringLiteral("after"), 3, 3}};
    makeCellsTable(*sql, stored);

    QList<ReadRow> expected;
    for (const Cells &row : stored)
        expected.append({row.text.toString().toUtf8(), row.number, row.small});
    const std::unique_ptr<RowCursor> rows = sql->readInPlace(
        QStringLiteral("SELECT body, number, small FROM cells WHERE id >= ? ORDER BY id"), {1});
    QCOMPARE(readAll(*rows), expected);
    QVERIFY(!rows->next());
}

void TestServerStorage::failureMidReadThrows_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("failsAtThird");
    // Counts 1 to 5; the third row's cell cannot be computed.
    QTest::newRow("sqlite") << kSqlite
                            << QStringLiteral(
                                   "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
                                   "WHERE n < 5) SELECT n, CASE WHEN n < 3 THEN n ELSE "
                                   "abs(n - n - 9223372036854775807 - 1) END FROM s WHERE n >= ?");
    QTest::newRow("postgresql") << kPostgres
                                << QStringLiteral("SELECT n, 10 / (3 - n) FROM generate_series(1, "
                                                  "5) n WHERE n >= ?");
}

// The rows before the failure come; then StoreError, and the connection
// serves the next read.
void TestServerStorage::failureMidReadThrows()
{
    QFETCH(QString, engine);
    QFETCH(QString, failsAtThird);
    const std::unique_ptr<StatementRunner> sql = runnerOn(engine);
    if (!sql)
        QSKIP(qPrintable(m_postgresMissing));
    {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(failsAtThird, {1});
        QVERIFY(rows->next());
        QCOMPARE(rows->integer(0), qint64(1));
        QVERIFY(rows->next());
        QCOMPARE(rows->integer(0), qint64(2));
        QVERIFY_THROWS_EXCEPTION(StoreError, rows->next());
    }
    makeCellsTable(*sql, {{QStringLiteral("one"), 1, 1}, {QStringLiteral("two"), 2, 2}});
    const std::unique_ptr<RowCursor> rows =
        sql->readInPlace(QStringLiteral("SELECT body, number, small FROM cells ORDER BY id"), {});
    const QList<ReadRow> expected{{"one", 1, 1}, {"two", 2, 2}};
    QCOMPARE(readAll(*rows), expected);
}

void TestServerStorage::readsBetweenUnfinishedQueries_data()
{
    QTest::addColumn<QString>("engine");
    addEngineRows("unfinished");
}

// A query of Qt's read in part before, and a read dropped part-way, leave
// the connection to the next statement, which sees every row.
void TestServerStorage::readsBetweenUnfinishedQueries()
{
    QFETCH(QString, engine);
    const std::unique_ptr<StatementRunner> sql = runnerOn(engine);
    if (!sql)
        QSKIP(qPrintable(m_postgresMissing));
    QList<Cells> stored;
    for (int i = 1; i <= 300; ++i)
        stored.append({QStringLiteral("row %1").arg(i), i, -i});
    makeCellsTable(*sql, stored);
    const QString all = QStringLiteral("SELECT body, number, small FROM cells WHERE id >= ? "
                                       "ORDER BY id");

    {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(all, {1});
        QCOMPARE(countRows(*rows), stored.size());
    }
    QSqlQuery partly(sql->connection());
    partly.setForwardOnly(true);
    QVERIFY(partly.exec(QStringLiteral("SELECT id FROM cells ORDER BY id")));
    QVERIFY(partly.next());
    {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(all, {1});
        QCOMPARE(countRows(*rows), stored.size());
    }
    {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(all, {1});
        QVERIFY(rows->next());
        QCOMPARE(rows->integer(1), qint64(1));
    }
    QSqlQuery count = sql->run(QStringLiteral("SELECT count(*) FROM cells WHERE id >= ?"), {100});
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), 201);
    count.finish();
    const std::unique_ptr<RowCursor> rows = sql->readInPlace(all, {2});
    QCOMPARE(countRows(*rows), stored.size() - 1);
}

// PostgreSQL drops the connection while the rows stream (an administrator, a
// restart): the read fails with StoreError, and the next statement gets a
// new connection.
void TestServerStorage::lostConnectionMidReadThrows()
{
    const std::unique_ptr<StatementRunner> sql = runnerOn(kPostgres);
    if (!sql)
        QSKIP(qPrintable(m_postgresMissing));
    const std::unique_ptr<StatementRunner> administrator = runnerOn(kPostgres);
    QSqlQuery backend = sql->run(QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(backend.next());
    const int pid = backend.value(0).toInt();
    backend.finish();
    // Far more than the sockets hold, so that the server is still sending.
    constexpr int kRows = 3000;
    const std::unique_ptr<RowCursor> rows = sql->readInPlace(
        QStringLiteral("SELECT repeat('x', 10000), n, n FROM generate_series(1, ?) n"), {kRows});
    QVERIFY(rows->next());
    QSqlQuery ended = administrator->run(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
    QVERIFY(ended.next() && ended.value(0).toBool());
    ended.finish();
    qsizetype read = 1;
    bool failed = false;
    try {
        while (rows->next())
            ++read;
    } catch (const StoreError &) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE_LT(read, kRows);

    QSqlQuery again = sql->run(QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(again.next());
    QCOMPARE_NE(again.value(0).toInt(), pid);
    again.finish();
    const std::unique_ptr<RowCursor> after =
        sql->readInPlace(QStringLiteral("SELECT 'x', n, n FROM generate_series(1, ?) n"), {kRows});
    QCOMPARE(countRows(*after), kRows);
}

// A user's list on PostgreSQL comes in order from the index, so that its rows
// stream while the server reads them, not after a sort of them all: with the
// entries of many users mixed, before and after the table's statistics.
void TestServerStorage::listStreamsInIndexOrder()
{
    if (!m_postgres)
        QSKIP(qPrintable(m_postgresMissing));
    QString error;
    const std::optional<DatabaseLocation> location = newPostgresDatabase(&error);
    QVERIFY2(location, qPrintable(error));
    VaultStore vault(*location);
    QVERIFY2(vault.open(&error), qPrintable(error));
    StatementRunner sql(*location);
    constexpr int kUsers = 20;
    sql.run(QStringLiteral("INSERT INTO users (email, email_key, credential_hash, user_type_id, "
                           "created_at) SELECT 'u' || n, 'u' || n, 'hash', 1, 0 "
                           "FROM generate_series(1, %1) n")
                .arg(kUsers));
    sql.run(QStringLiteral("INSERT INTO items (user_id, group_id, title, login_account, "
                           "login_pass, web_url, note, entry_date, favourite, modified_at) "
                           "SELECT 1 + n % %1, 100, repeat('t', 60), repeat('l', 60), "
                           "repeat('p', 130), repeat('w', 80), repeat('n', 60), 0, 0, 0 "
                           "FROM generate_series(1, 20000) n")
                .arg(kUsers));
    for (const bool analysed : {false, true}) {
        if (analysed)
            sql.run(QStringLiteral("ANALYZE items"));
        const QString plan = listPlan(sql, 3);
        QVERIFY2(plan.contains(QStringLiteral("Index Scan using items_user_order")) &&
                     !plan.contains(QStringLiteral("Sort")),
                 qPrintable(plan));
    }
}

void TestServerStorage::preparedReadAfterChange_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    // Whether the statement prepared first serves every run.
    QTest::addColumn<bool>("sameStatement");
    struct Change
    {
        const char *name;
        bool onSqlite;
        bool sameStatement;
    };
    const QList<Change> changes{
        {"none", true, true},
        {"a run failed", true, true},
        {"a run dropped part-way", true, true},
        {"a column added", true, false},
        {"the table made again", true, false},
        {"a column's type changed", false, false},
        {"the statements discarded", false, false},
        {"the connection lost", false, false},
    };
    for (const Change &change : changes)
        for (const QString &engine : {kSqlite, kPostgres})
            if (engine == kPostgres || change.onSqlite)
                QTest::addRow("%s: %s", qPrintable(engine), change.name)
                    << engine << QString::fromLatin1(change.name) << change.sameStatement;
}

// A read prepared once runs again with new values after each change of the
// tables, the connection or a run of its own, and gives the rows as they
// are then; the connection holds one statement of its text.
void TestServerStorage::preparedReadAfterChange()
{
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(bool, sameStatement);
    const std::unique_ptr<StatementRunner> sql = runnerOn(engine);
    if (!sql)
        QSKIP(qPrintable(m_postgresMissing));
    makeCellsTable(*sql, {{QStringLiteral("one"), 10, 1},
                          {QStringLiteral("two"), 20, 2},
                          {QStringLiteral("three"), 30, 3}});
    // The third cell fails at the row whose small equals the value bound.
    const QString read =
        engine == kSqlite
            ? QStringLiteral("SELECT body, number, CASE WHEN small <> ? THEN small ELSE "
                             "abs(small - small - 9223372036854775807 - 1) END FROM cells "
                             "ORDER BY id")
            : QStringLiteral("SELECT body, number, CASE WHEN small <> ? THEN small ELSE "
                             "small / 0 END FROM cells ORDER BY id");
    int runs = 0;
    const auto readAllNow = [&] {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(read, {-1});
        ++runs;
        return readAll(*rows);
    };
    QCOMPARE(readAllNow(), storedCells(*sql));

    if (change == QStringLiteral("a run failed")) {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(read, {2});
        ++runs;
        QVERIFY(rows->next());
        QVERIFY_THROWS_EXCEPTION(StoreError, rows->next());
    } else if (change == QStringLiteral("a run dropped part-way")) {
        const std::unique_ptr<RowCursor> rows = sql->readInPlace(read, {-1});
        ++runs;
        QVERIFY(rows->next());
    } else if (change == QStringLiteral("a column added")) {
        sql->run(QStringLiteral("ALTER TABLE cells ADD COLUMN extra TEXT"));
        sql->run(QStringLiteral("UPDATE cells SET number = number + 1"));
    } else if (change == QStringLiteral("the table made again")) {
        makeCellsTable(*sql, {{QStringLiteral("new"), -5, 7}, {QVariant(), 6, -8}});
    } else if (change == QStringLiteral("a column's type changed")) {
        sql->run(QStringLiteral("ALTER TABLE cells ALTER COLUMN small TYPE BIGINT"));
        sql->run(QStringLiteral("UPDATE cells SET small = small + 5000000000"));
    } else if (change == QStringLiteral("the statements discarded")) {
        sql->run(QStringLiteral("DEALLOCATE ALL"));
    } else if (change == QStringLiteral("the connection lost")) {
        QSqlQuery backend = sql->run(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(backend.next());
        const int pid = backend.value(0).toInt();
        backend.finish();
        const std::unique_ptr<StatementRunner> administrator = runnerOn(kPostgres);
        QSqlQuery ended =
            administrator->run(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(pid));
        QVERIFY(ended.next() && ended.value(0).toBool());
        ended.finish();
        // The read that finds the connection gone fails; the next opens anew.
        QVERIFY_THROWS_EXCEPTION(StoreError, readAllNow());
    }

    QCOMPARE(readAllNow(), storedCells(*sql));
    QCOMPARE(readAllNow(), storedCells(*sql));
    const auto [statements, statementRuns] = preparedRuns(*sql, engine, read);
    QCOMPARE(statements, 1);
    if (sameStatement)
        QCOMPARE(statementRuns, runs);
}

void TestServerStorage::sessionRefusedAtOnceWhenEnded_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("how");
    for (const char *how : {"ended", "the user's others ended", "unused a day"})
        for (const QString &engine : {kSqlite, kPostgres})
            QTest::addRow("%s: %s", qPrintable(engine), how) << engine << QString::fromLatin1(how);
}

// A session found by earlier calls (its statement prepared and reused) is
// refused by the very next lookup once it has ended, and stays refused.
void TestServerStorage::sessionRefusedAtOnceWhenEnded()
{
    QFETCH(QString, engine);
    QFETCH(QString, how);
    if (engine == kPostgres && !m_postgres)
        QSKIP(qPrintable(m_postgresMissing));
    int userId = 0;
    QString error;
    const std::unique_ptr<VaultStore> vault = newVault(engine, &userId, &error);
    QVERIFY2(vault, qPrintable(error));
    SessionStore &sessions = vault->sessions();
    sessions.addSession("kept", userId, kStart);
    sessions.addSession("token", userId, kStart);
    for (qint64 later : {0, 10, 100})
        QCOMPARE(sessions.sessionUser("token", kStart + later - kDay, kStart + later),
                 std::optional<int>(userId));

    qint64 now = kStart + 200;
    if (how == QStringLiteral("ended"))
        sessions.endSession("token");
    else if (how == QStringLiteral("the user's others ended"))
        sessions.endSessions(userId, "kept");
    else
        now = kStart + 100 + kDay + 1;
    QCOMPARE(sessions.sessionUser("token", now - kDay, now), std::nullopt);
    QCOMPARE(sessions.sessionUser("token", kStart - kDay, kStart), std::nullopt);
    QCOMPARE(sessions.sessionUser("kept", kStart - kDay, kStart), std::optional<int>(userId));
}

void TestServerStorage::sessionKeptAliveByUse_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<qint64>("usedAfter");
    QTest::addColumn<qint64>("checkedAfter");
    QTest::addColumn<bool>("alive");
    struct Case
    {
        const char *name;
        qint64 usedAfter;
        qint64 checkedAfter;
        bool alive;
    };
    // A use marks the session at most once a minute: one within a minute of
    // the last mark does not move the day on.
    const QList<Case> cases{
        {"unused, checked within the day", 0, kDay - 1, true},
        {"unused, checked after a day", 0, kDay + 1, false},
        {"used after 30 s, checked 20 s past the day", 30, kDay + 20, false},
        {"used after 61 s, checked 20 s past the day", 61, kDay + 20, true},
        {"used after 61 s, checked past a day from that use", 61, 61 + kDay + 1, false},
    };
    for (const Case &row : cases)
        for (const QString &engine : {kSqlite, kPostgres})
            QTest::addRow("%s: %s", qPrintable(engine), row.name)
                << engine << row.usedAfter << row.checkedAfter << row.alive;
}

void TestServerStorage::sessionKeptAliveByUse()
{
    QFETCH(QString, engine);
    QFETCH(qint64, usedAfter);
    QFETCH(qint64, checkedAfter);
    QFETCH(bool, alive);
    if (engine == kPostgres && !m_postgres)
        QSKIP(qPrintable(m_postgresMissing));
    int userId = 0;
    QString error;
    const std::unique_ptr<VaultStore> vault = newVault(engine, &userId, &error);
    QVERIFY2(vault, qPrintable(error));
    SessionStore &sessions = vault->sessions();
    sessions.addSession("token", userId, kStart);
    qint64 now = kStart + usedAfter;
    QCOMPARE(sessions.sessionUser("token", now - kDay, now), std::optional<int>(userId));
    now = kStart + checkedAfter;
    QCOMPARE(sessions.sessionUser("token", now - kDay, now),
             alive ? std::optional<int>(userId) : std::nullopt);
}

// Entries 0..4, of which `broken` (if any) has a text that does not open;
// the first `ahead` opened ahead, then all opened in another order, twice.
void TestServerStorage::textsOpenedAheadOrAsWritten_data()
{
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("broken");
    QTest::addColumn<int>("brokenText");
    QTest::addRow("none ahead") << 0 << -1 << 0;
    QTest::addRow("one ahead") << 1 << -1 << 0;
    QTest::addRow("all ahead") << 5 << -1 << 0;
    QTest::addRow("broken first, opened ahead") << 3 << 0 << int(OpenedItems::LoginAccount);
    QTest::addRow("broken last of those ahead") << 3 << 2 << int(OpenedItems::Note);
    QTest::addRow("broken after those ahead") << 3 << 3 << int(OpenedItems::LoginPass);
    QTest::addRow("broken last, all ahead") << 5 << 4 << int(OpenedItems::WebUrl);
}

void TestServerStorage::textsOpenedAheadOrAsWritten()
{
    QFETCH(int, ahead);
    QFETCH(int, broken);
    QFETCH(int, brokenText);
    constexpr int kUser = 3;
    constexpr int kEntries = 5;
    const LabelSealer sealer;
    const auto plain = [](int entry, int text) {
        // Lengths differ so that a wrong start or end shows.
        return QStringLiteral("text %1 of entry %2%3")
            .arg(text)
            .arg(entry)
            .arg(QString(entry * text, u'+'));
    };
    OpenedItems items(sealer, kUser);
    std::vector<QByteArray> stored;
    for (int entry = 0; entry < kEntries; ++entry) {
        const int itemId = 100 + entry;
        const ItemTexts::Bindings bindings = ItemTexts::bindings(kUser, itemId);
        std::array<QByteArrayView, OpenedItems::kTextCount> views;
        for (int text = 0; text < OpenedItems::kTextCount; ++text) {
            stored.push_back(
                entry == broken && text == brokenText
                    ? QByteArrayLiteral("broken")
                    : sealer.seal(bindings[size_t(text)], plain(entry, text)).toUtf8());
        }
        for (int text = 0; text < OpenedItems::kTextCount; ++text)
            views[size_t(text)] = stored[stored.size() - OpenedItems::kTextCount + size_t(text)];
        items.add({itemId, 1, false, 0, 0}, views);
    }
    QCOMPARE(items.size(), kEntries);
    for (int entry = 0; entry < ahead; ++entry)
        QVERIFY(items.openAhead());
    QCOMPARE(items.openAhead(), ahead < kEntries);

    for (int pass = 0; pass < 2; ++pass) {
        for (const int entry : {4, 0, 3, 1, 2}) {
            QCOMPARE(items.title(entry), plain(entry, OpenedItems::Title).toUtf8());
            QCOMPARE(items.open(entry), entry != broken);
            if (entry == broken)
                continue;
            for (int text = OpenedItems::LoginAccount; text < OpenedItems::kTextCount; ++text)
                QCOMPARE(items.text(OpenedItems::Text(text)), plain(entry, text).toUtf8());
        }
    }
}

QTEST_GUILESS_MAIN(TestServerStorage)
#include "test_serverstorage.moc"
