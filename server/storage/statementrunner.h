#pragma once

#include "databaselocation.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>

class PreparedRead;
class RowCursor;
struct SqlDialect;

// Runs the store's statements, each on the calling thread's own connection
// to the database: opened at first use, opened again once PostgreSQL has
// dropped it, closed when the thread ends. SQLite runs in WAL mode with a
// busy timeout so that readers and the single writer do not block each other.
// Every failure throws StoreError naming the statement.
class StatementRunner
{
public:
    explicit StatementRunner(DatabaseLocation location);
    // Closes the calling thread's connection; other threads close theirs as
    // they end.
    ~StatementRunner();
    StatementRunner(const StatementRunner &) = delete;
    StatementRunner &operator=(const StatementRunner &) = delete;

    const DatabaseLocation &location() const { return m_location; }
    const SqlDialect &dialect() const;
    // The calling thread's connection, open.
    QSqlDatabase connection();
    // Runs the statement on the calling thread's connection with the values
    // bound to its placeholders in order.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // The same on the connection given.
    static QSqlQuery runOn(const QSqlDatabase &db, const QString &sql,
                           const QVariantList &values = {});
    // Runs a query whose rows are read once, in order, cell by cell in place
    // (RowCursor). It is prepared once per connection and reused by every
    // later read of the same text: for the reads every call makes. The
    // cursor is used on this thread and dropped before the next statement.
    std::unique_ptr<RowCursor> readInPlace(const QString &sql, const QVariantList &values);

private:
    // The statement prepared for readInPlace on the thread's connection,
    // preparing it there at first use.
    PreparedRead &preparedRead(const QSqlDatabase &db, const QString &sql);
    QString connectionName() const;
    QSqlDatabase openConnection(const QString &name);

    DatabaseLocation m_location;
    QString m_connectionPrefix;
};
