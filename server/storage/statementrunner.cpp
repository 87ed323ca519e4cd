#include "statementrunner.h"

#include "rowcursor.h"
#include "sqldialect.h"
#include "storeerror.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QThreadStorage>
#include <libpq-fe.h>
#include <unordered_map>

namespace {

// Connections of the current thread and the queries kept on them, closed
// when the thread ends.
struct ThreadConnections
{
    QStringList names;
    // By connection name, then statement; nodes stay put, so a query in use
    // is not moved when another is added.
    std::unordered_map<QString, std::unordered_map<QString, QSqlQuery>> kept;

    // The kept queries go first: they belong to the connection's driver.
    void close(const QString &name)
    {
        kept.erase(name);
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    ~ThreadConnections()
    {
        for (const QString &name : std::as_const(names))
            close(name);
    }
};

QThreadStorage<ThreadConnections *> &threadConnections()
{
    static QThreadStorage<ThreadConnections *> storage;
    return storage;
}

// Qt keeps a PostgreSQL connection "open" after the server has dropped it
// (restart, fail-over, network); libpq knows.
bool brokenPostgresConnection(const QSqlDatabase &db)
{
    if (db.driverName() != QStringLiteral("QPSQL"))
        return false;
    const QVariant handle = db.driver()->handle();
    auto *connection = handle.isValid() ? *static_cast<PGconn *const *>(handle.data()) : nullptr;
    return connection && PQstatus(connection) == CONNECTION_BAD;
}

QString sqlFailure(const QSqlError &error, const QString &sql)
{
    return QStringLiteral("%1 (in: %2)").arg(error.text(), sql.left(60));
}

} // namespace

StatementRunner::StatementRunner(DatabaseLocation location)
    : m_location(std::move(location))
{
    static QAtomicInt instances;
    m_connectionPrefix = QStringLiteral("vault-%1-").arg(instances.fetchAndAddRelaxed(1));
}

StatementRunner::~StatementRunner()
{
    ThreadConnections *mine = threadConnections().localData();
    if (!mine)
        return;
    const QString name = connectionName();
    if (mine->names.removeAll(name) > 0)
        mine->close(name);
}

const SqlDialect &StatementRunner::dialect() const
{
    return SqlDialect::of(m_location.engine());
}

QString StatementRunner::connectionName() const
{
    return m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
}

QSqlDatabase StatementRunner::connection()
{
    if (!threadConnections().hasLocalData())
        threadConnections().setLocalData(new ThreadConnections);
    const QString name = connectionName();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid() && db.isOpen() && !brokenPostgresConnection(db))
        return db;
    threadConnections().localData()->kept.erase(name);
    db.close();
    return openConnection(name);
}

QSqlDatabase StatementRunner::openConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : m_location.addConnection(name);
    if (!threadConnections().localData()->names.contains(name))
        threadConnections().localData()->names.append(name);
    if (!db.open())
        throw StoreError(db.lastError().text().toStdString());
    for (const QString &statement : m_location.connectionSetup())
        runOn(db, statement);
    return db;
}

QSqlQuery StatementRunner::run(const QString &sql, const QVariantList &values)
{
    return runOn(connection(), sql, values);
}

QSqlQuery &StatementRunner::keptQuery(const QSqlDatabase &db, const QString &sql)
{
    auto &kept = threadConnections().localData()->kept[connectionName()];
    auto found = kept.find(sql);
    if (found == kept.end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
        found = kept.emplace(sql, std::move(query)).first;
    }
    return found->second;
}

StatementRunner::KeptQuery StatementRunner::runKept(const QString &sql, const QVariantList &values)
{
    QSqlQuery &query = keptQuery(connection(), sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    return KeptQuery(query);
}

namespace {

// Finishes the query it reads when it goes (see KeptQuery).
class KeptQueryCursor : public RowCursor
{
public:
    explicit KeptQueryCursor(QSqlQuery &query)
        : m_query(query)
        , m_rows(RowCursor::onPostgres(query))
    {
    }
    bool next() override { return m_rows->next(); }
    QByteArrayView text(int column) const override { return m_rows->text(column); }
    qint64 integer(int column) const override { return m_rows->integer(column); }

private:
    StatementRunner::KeptQuery m_query;
    std::unique_ptr<RowCursor> m_rows;
};

} // namespace

std::unique_ptr<RowCursor> StatementRunner::readInPlace(const QString &sql,
                                                        const QVariantList &values)
{
    const QSqlDatabase db = connection();
    if (m_location.engine() == DatabaseLocation::Engine::SQLite)
        return RowCursor::onSqlite(db, sql, values);
    QSqlQuery &query = keptQuery(db, sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    return std::make_unique<KeptQueryCursor>(query);
}

// Statements without values run as they are: PostgreSQL prepares only
// queries and changes of rows, not the schema's statements.
QSqlQuery StatementRunner::runOn(const QSqlDatabase &db, const QString &sql,
                                 const QVariantList &values)
{
    QSqlQuery query(db);
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
        return query;
    }
    if (!query.prepare(sql))
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    return query;
}
