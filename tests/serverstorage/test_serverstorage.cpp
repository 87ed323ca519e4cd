// The storage's row cursor on both engines: the cells of each row exactly as
// stored, failures part-way through the rows as StoreError, and the
// connection usable after every way a read can end.
#include "databaselocation.h"
#include "rowcursor.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "testpostgres.h"
#include "vaultstore.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>

namespace {

const QString kSqlite = QStringLiteral("sqlite");
const QString kPostgres = QStringLiteral("postgresql");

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

private:
    void addEngineRows(const char *name);
    // The database of the engine, or a skip of the row when it has none.
    std::unique_ptr<StatementRunner> runnerOn(const QString &engine);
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

QTEST_GUILESS_MAIN(TestServerStorage)
#include "test_serverstorage.moc"
