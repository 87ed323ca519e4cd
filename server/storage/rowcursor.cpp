#include "rowcursor.h"

#include "storeerror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <charconv>
#include <libpq-fe.h>
#include <sqlite3.h>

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

class SqliteCursor : public RowCursor
{
public:
    SqliteCursor(sqlite3 *db, const QString &sql, const QVariantList &values)
        : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        const int result =
            sqlite3_prepare_v2(db, text.constData(), int(text.size()), &prepared, nullptr);
        m_statement.reset(prepared);
        if (result != SQLITE_OK)
            fail(sql);
        for (qsizetype i = 0; i < values.size(); ++i)
            bind(int(i) + 1, values[i], sql);
    }

    bool next() override
    {
        const int stepped = sqlite3_step(m_statement.get());
        if (stepped == SQLITE_ROW)
            return true;
        if (stepped != SQLITE_DONE)
            fail(QString::fromUtf8(sqlite3_sql(m_statement.get())));
        return false;
    }
    QByteArrayView text(int column) const override
    {
        // The pointer first, then the length of that form, as SQLite asks.
        const auto *bytes =
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
        return {bytes, sqlite3_column_bytes(m_statement.get(), column)};
    }
    qint64 integer(int column) const override
    {
        return sqlite3_column_int64(m_statement.get(), column);
    }

private:
    void bind(int index, const QVariant &value, const QString &sql)
    {
        int bound = SQLITE_MISUSE;
        if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            bound = sqlite3_bind_text(m_statement.get(), index, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
        } else if (value.canConvert<qint64>()) {
            bound = sqlite3_bind_int64(m_statement.get(), index, value.toLongLong());
        }
        if (bound != SQLITE_OK)
            fail(sql);
    }
    [[noreturn]] void fail(const QString &sql) const
    {
        throw StoreError(QStringLiteral("%1 (in: %2)")
                             .arg(QString::fromUtf8(sqlite3_errmsg(m_db)), sql.left(60))
                             .toStdString());
    }

    sqlite3 *m_db;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

class PostgresCursor : public RowCursor
{
public:
    explicit PostgresCursor(QSqlQuery &query)
        : m_query(query)
    {
    }

    bool next() override
    {
        if (!m_query.next()) {
            if (m_query.lastError().isValid())
                throw StoreError(m_query.lastError().text().toStdString());
            return false;
        }
        m_result = handleOf<PGresult *>(m_query.driver(), QSqlDriver::PostgreSQL,
                                        m_query.result()->handle());
        if (!m_result)
            throw StoreError("the PostgreSQL driver gave no result for a row");
        // A forward-only query holds one row per result.
        m_row = m_query.isForwardOnly() ? 0 : m_query.at();
        return true;
    }
    QByteArrayView text(int column) const override
    {
        return {PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column)};
    }
    qint64 integer(int column) const override
    {
        const QByteArrayView digits = text(column);
        qint64 value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    }

private:
    QSqlQuery &m_query;
    PGresult *m_result = nullptr; // owned by the query
    int m_row = 0;
};

} // namespace

std::unique_ptr<RowCursor> RowCursor::onSqlite(const QSqlDatabase &db, const QString &sql,
                                               const QVariantList &values)
{
    auto *connection = handleOf<sqlite3 *>(db.driver(), QSqlDriver::SQLite, db.driver()->handle());
    if (!connection)
        throw StoreError("the SQLite driver gave no connection handle");
    return std::make_unique<SqliteCursor>(connection, sql, values);
}

std::unique_ptr<RowCursor> RowCursor::onPostgres(QSqlQuery &executed)
{
    return std::make_unique<PostgresCursor>(executed);
}
