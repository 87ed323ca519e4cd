#include "rowcursor.h"

#include "storeerror.h"

#include <QList>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// The handle of a driver of that engine, which hands out a pointer to its
// own structure; nullptr otherwise.
template<typename Handle>
Handle handleOf(const QSqlDriver *driver, QSqlDriver::DbmsType engine, const QVariant &handle)
{
    if (driver->dbmsType() != engine || !handle.isValid() ||
        !handle.metaType().flags().testFlag(QMetaType::IsPointer))
        return nullptr;
    return *static_cast<const Handle *>(handle.constData());
}

struct Finalize
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

class SqliteStatement : public PreparedRead
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql)
        : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        // Persistent: the statement stays for the connection's life.
        const int result = sqlite3_prepare_v3(db, text.constData(), int(text.size()),
                                              SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
        m_statement.reset(prepared);
        if (result != SQLITE_OK)
            fail();
    }

    std::unique_ptr<RowCursor> run(const QVariantList &values) override;

    sqlite3_stmt *statement() const { return m_statement.get(); }
    // Ends a run: the statement is ready for the next, its read ended.
    void release()
    {
        sqlite3_reset(m_statement.get());
        sqlite3_clear_bindings(m_statement.get());
        m_inUse = false;
    }
    [[noreturn]] void fail() const
    {
        const char *sql = m_statement ? sqlite3_sql(m_statement.get()) : "";
        throw StoreError(
            QStringLiteral("%1 (in: %2)")
                .arg(QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sql).left(60))
                .toStdString());
    }

private:
    void bind(int index, const QVariant &value)
    {
        int bound = SQLITE_MISUSE;
        if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            bound = sqlite3_bind_text(m_statement.get(), index, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
        } else if (value.canConvert<qint64>()) {
            bound = sqlite3_bind_int64(m_statement.get(), index, value.toLongLong());
        }
        if (bound != SQLITE_OK) {
            release();
            fail();
        }
    }

    sqlite3 *m_db;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
    bool m_inUse = false;
};

class SqliteCursor : public RowCursor
{
public:
    explicit SqliteCursor(SqliteStatement &statement)
        : m_statement(statement)
    {
    }
    ~SqliteCursor() override { m_statement.release(); }
    SqliteCursor(const SqliteCursor &) = delete;
    SqliteCursor &operator=(const SqliteCursor &) = delete;

    bool rowAtHand() override { return true; }
    bool next() override
    {
        // A step after the last would run the statement again.
        if (m_finished)
            return false;
        const int stepped = sqlite3_step(m_statement.statement());
        if (stepped == SQLITE_ROW)
            return true;
        m_finished = true;
        if (stepped != SQLITE_DONE)
            m_statement.fail();
        return false;
    }
    QByteArrayView text(int column) const override
    {
        // The pointer first, then the length of that form, as SQLite asks.
        const auto *bytes =
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement.statement(), column));
        return {bytes, sqlite3_column_bytes(m_statement.statement(), column)};
    }
    qint64 integer(int column) const override
    {
        return sqlite3_column_int64(m_statement.statement(), column);
    }

private:
    SqliteStatement &m_statement;
    bool m_finished = false;
};

std::unique_ptr<RowCursor> SqliteStatement::run(const QVariantList &values)
{
    // A second run would reset the rows the first is still reading.
    if (m_inUse)
        throw StoreError("a prepared statement ran again while its rows were being read");
    m_inUse = true;
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(int(i) + 1, values[i]);
    return std::make_unique<SqliteCursor>(*this);
}

struct ClearResult
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using PostgresResult = std::unique_ptr<PGresult, ClearResult>;

PGconn *postgresConnection(const QSqlDatabase &db)
{
    auto *connection =
        handleOf<PGconn *>(db.driver(), QSqlDriver::PostgreSQL, db.driver()->handle());
    if (!connection)
        throw StoreError("the PostgreSQL driver gave no connection handle");
    return connection;
}

// libpq takes no statement while results of the last one are unread: Qt
// leaves the rows of a query read in part there, and drops them the same
// way before its own next statement.
void dropPendingResults(PGconn *connection)
{
    while (PGresult *result = PQgetResult(connection))
        PQclear(result);
}

std::string postgresFailure(PGconn *connection, const PGresult *result)
{
    const char *message = result ? PQresultErrorMessage(result) : "";
    if (!*message)
        message = PQerrorMessage(connection);
    return QByteArray(message).trimmed().toStdString();
}

// libpq numbers its placeholders; Qt's SQL marks them with "?".
QByteArray numberedPlaceholders(const QString &sql)
{
    QByteArray numbered;
    int count = 0;
    bool quoted = false;
    for (const char c : sql.toUtf8()) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted)
            numbered += '$' + QByteArray::number(++count);
        else
            numbered += c;
    }
    return numbered;
}

class PostgresCursor : public RowCursor
{
public:
    PostgresCursor(PGconn *connection, const QByteArray &name, const QVariantList &values)
        : m_connection(connection)
    {
        dropPendingResults(connection);
        m_outsideTransaction = PQtransactionStatus(connection) == PQTRANS_IDLE;
        QList<QByteArray> texts;
        std::vector<const char *> bound;
        for (const QVariant &value : values) {
            if (value.typeId() == QMetaType::QString)
                texts.append(value.toString().toUtf8());
            else if (value.canConvert<qint64>())
                texts.append(QByteArray::number(value.toLongLong()));
            else
                throw StoreError("a value of type " + std::string(value.typeName()) +
                                 " cannot be bound");
            bound.push_back(texts.constLast().constData());
        }
        // Results in binary form: texts are the same bytes, integers come
        // without a turn through decimal digits on either side.
        if (!PQsendQueryPrepared(connection, name.constData(), int(bound.size()), bound.data(),
                                 nullptr, nullptr, 1))
            throw StoreError(postgresFailure(connection, nullptr));
        if (!PQsetSingleRowMode(connection)) {
            dropPendingResults(connection);
            throw StoreError("libpq refused to send the rows one at a time");
        }
        // The first answer now, so that a statement PostgreSQL cannot run as
        // prepared is known before any row is handed out.
        m_row.reset(PQgetResult(connection));
        m_firstPending = true;
    }
    ~PostgresCursor() override
    {
        m_row.reset();
        if (!m_finished)
            dropPendingResults(m_connection);
    }
    PostgresCursor(const PostgresCursor &) = delete;
    PostgresCursor &operator=(const PostgresCursor &) = delete;

    // The statement failed before its first row because it must be prepared
    // again: its tables' columns changed under the plan, or the connection
    // lost it (DISCARD ALL, a pooler). Outside a transaction nothing was
    // read or changed, so running it again prepared anew is safe.
    bool mustPrepareAgain() const
    {
        if (!m_firstPending || !m_outsideTransaction || !m_row ||
            PQresultStatus(m_row.get()) != PGRES_FATAL_ERROR)
            return false;
        const QByteArrayView state(PQresultErrorField(m_row.get(), PG_DIAG_SQLSTATE));
        return state == "0A000" || state == "26000";
    }

    bool rowAtHand() override
    {
        if (m_firstPending || m_finished || !PQisBusy(m_connection))
            return true;
        // Takes in what has arrived, without waiting; a failure is next()'s
        // to report.
        return !PQconsumeInput(m_connection) || !PQisBusy(m_connection);
    }
    bool next() override
    {
        if (!m_firstPending) {
            m_row.reset();
            if (m_finished)
                return false;
            m_row.reset(PQgetResult(m_connection));
        }
        m_firstPending = false;
        if (!m_row) {
            m_finished = true;
            throw StoreError("the rows were cut off: another statement ran on the connection");
        }
        const ExecStatusType status = PQresultStatus(m_row.get());
        if (status == PGRES_SINGLE_TUPLE)
            return true;
        // The end of the rows, or a failure part-way (after the rows sent).
        const std::string failure =
            status == PGRES_TUPLES_OK ? std::string() : postgresFailure(m_connection, m_row.get());
        m_row.reset();
        dropPendingResults(m_connection);
        m_finished = true;
        if (status != PGRES_TUPLES_OK)
            throw StoreError(failure);
        return false;
    }
    QByteArrayView text(int column) const override
    {
        return {PQgetvalue(m_row.get(), 0, column), PQgetlength(m_row.get(), 0, column)};
    }
    qint64 integer(int column) const override
    {
        // Big-endian two's complement of the column's width; no bytes for NULL.
        const QByteArrayView bytes = text(column);
        quint64 value = !bytes.isEmpty() && (quint8(bytes.front()) & 0x80) ? ~quint64(0) : 0;
        for (const char byte : bytes)
            value = value << 8 | quint8(byte);
        return qint64(value);
    }

private:
    PGconn *m_connection; // owned by Qt's driver
    PostgresResult m_row;
    bool m_firstPending = false;
    bool m_outsideTransaction = false;
    bool m_finished = false;
};

class PostgresStatement : public PreparedRead
{
public:
    PostgresStatement(PGconn *connection, const QString &sql, QByteArray name)
        : m_connection(connection)
        , m_sql(sql)
        , m_name(std::move(name))
    {
        prepare();
    }

    std::unique_ptr<RowCursor> run(const QVariantList &values) override
    {
        auto cursor = std::make_unique<PostgresCursor>(m_connection, m_name, values);
        if (!cursor->mustPrepareAgain())
            return cursor;
        cursor.reset();
        // Fails harmlessly when the statement is gone already.
        const PostgresResult dropped(PQexec(m_connection, ("DEALLOCATE " + m_name).constData()));
        prepare();
        return std::make_unique<PostgresCursor>(m_connection, m_name, values);
    }

private:
    void prepare()
    {
        dropPendingResults(m_connection);
        const PostgresResult prepared(PQprepare(
            m_connection, m_name.constData(), numberedPlaceholders(m_sql).constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw StoreError(
                QStringLiteral("%1 (in: %2)")
                    .arg(QString::fromStdString(postgresFailure(m_connection, prepared.get())),
                         m_sql.left(60))
                    .toStdString());
    }

    PGconn *m_connection; // owned by Qt's driver
    QString m_sql;
    QByteArray m_name;
};

} // namespace

std::unique_ptr<PreparedRead> PreparedRead::onSqlite(const QSqlDatabase &db, const QString &sql)
{
    auto *connection = handleOf<sqlite3 *>(db.driver(), QSqlDriver::SQLite, db.driver()->handle());
    if (!connection)
        throw StoreError("the SQLite driver gave no connection handle");
    return std::make_unique<SqliteStatement>(connection, sql);
}

std::unique_ptr<PreparedRead> PreparedRead::onPostgres(const QSqlDatabase &db, const QString &sql,
                                                       const QByteArray &name)
{
    return std::make_unique<PostgresStatement>(postgresConnection(db), sql, name);
}
