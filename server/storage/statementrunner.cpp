/*
 * Gives every thread its own named database connection and runs SQL on it. run() and readInPlace()
 * both go through connection(), which returns the thread's open connection or has openConnection()
 * open it and run the setup statements. Connection names and prepared reads sit in thread-local
 * storage that all runners on a thread share, and a name prefix for each runner keeps their
 * connections apart. Prepared reads belong to one session, so they are erased whenever its
 * connection is closed or replaced.
 */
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

// Connections of the current thread and the statements prepared on them,
// closed when the thread ends.
struct ThreadConnections
{
    QStringList names;
    // By connection name, then statement: the statement prepared there.
    std::unordered_map<QString, std::unordered_map<QString, std::unique_ptr<PreparedRead>>>
        prepared;
    // Numbers the names of statements prepared on PostgreSQL.
    quint64 preparedCount = 0;

    // The prepared reads go first, while the connection they were made on still exists.
    void close(const QString &name)
    {
        prepared.erase(name);
        // This handle is a temporary and gone by the next line: Qt warns and breaks remaining
        // queries when a connection is removed while a copy of it is held.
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
    // The driver's handle is a QVariant that holds a PGconn pointer, so its data is the address of
    // that pointer.
    auto *connection = handle.isValid() ? *static_cast<PGconn *const *>(handle.data()) : nullptr;
    // PQstatus sends nothing to the server; it reports what libpq has noticed so far, such as a
    // drop met by an earlier statement.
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
    // Two runners on one thread must not share a connection name: the first gets vault-0-, the
    // next vault-1-.
    static QAtomicInt instances;
    m_connectionPrefix = QStringLiteral("vault-%1-").arg(instances.fetchAndAddRelaxed(1));
}

StatementRunner::~StatementRunner()
{
    ThreadConnections *mine = threadConnections().localData();
    if (!mine)
        return;
    const QString name = connectionName();
    // Taking the name off the list keeps ~ThreadConnections from closing it a second time.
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
    // QThreadStorage owns this object and deletes it at the end of the thread, which closes the
    // connections.
    if (!threadConnections().hasLocalData())
        threadConnections().setLocalData(new ThreadConnections);
    const QString name = connectionName();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid() && db.isOpen() && !brokenPostgresConnection(db))
        return db;
    // Reads prepared in the lost session must not be found again by preparedRead(). At first use
    // there are none, and db is invalid, so closing it does nothing.
    threadConnections().localData()->prepared.erase(name);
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
    // Repeated after a reopening too, since a new session starts without the settings of the old
    // one.
    for (const QString &statement : m_location.connectionSetup())
        runOn(db, statement);
    return db;
}

QSqlQuery StatementRunner::run(const QString &sql, const QVariantList &values)
{
    return runOn(connection(), sql, values);
}

PreparedRead &StatementRunner::preparedRead(const QSqlDatabase &db, const QString &sql)
{
    // Needs connection() to have run on this thread, as it creates the data dereferenced here.
    ThreadConnections &mine = *threadConnections().localData();
    auto &prepared = mine.prepared[connectionName()];
    const auto found = prepared.find(sql);
    if (found != prepared.end())
        return *found->second;
    // The counter keeps rising across reconnects and runners of the thread, so no statement name
    // comes twice.
    std::unique_ptr<PreparedRead> statement =
        m_location.engine() == DatabaseLocation::Engine::SQLite
            ? PreparedRead::onSqlite(db, sql)
            : PreparedRead::onPostgres(db, sql,
                                       "keldrona_read_" + QByteArray::number(++mine.preparedCount));
    // The map holds pointers, so the reference stays good as others are added, until connection()
    // or close() erases the statement.
    return *prepared.emplace(sql, std::move(statement)).first->second;
}

std::unique_ptr<RowCursor> StatementRunner::readInPlace(const QString &sql,
                                                        const QVariantList &values)
{
    const QSqlDatabase db = connection();
    return preparedRead(db, sql).run(values);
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
