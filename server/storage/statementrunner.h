#pragma once

#include "databaselocation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>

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
    // A query kept by the runner, finished when this ends: on SQLite a
    // statement left open after reading keeps its connection on the snapshot
    // it read, blind to later writes of other connections.
    class KeptQuery
    {
    public:
        explicit KeptQuery(QSqlQuery &query)
            : m_query(query)
        {
        }
        ~KeptQuery() { m_query.finish(); }
        KeptQuery(const KeptQuery &) = delete;
        KeptQuery &operator=(const KeptQuery &) = delete;

        QSqlQuery *operator->() const { return &m_query; }
        const QSqlQuery &operator*() const { return m_query; }

    private:
        QSqlQuery &m_query;
    };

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
    // As run(), for a query that is run often: prepared once per connection
    // and kept, its rows read once, in order.
    KeptQuery runKept(const QString &sql, const QVariantList &values);
    // Runs a query whose many rows are read once, in order, cell by cell in
    // place (RowCursor). The cursor is used on this thread and dropped
    // before the next statement.
    std::unique_ptr<RowCursor> readInPlace(const QString &sql, const QVariantList &values);

private:
    QSqlQuery &keptQuery(const QSqlDatabase &db, const QString &sql);
    QString connectionName() const;
    QSqlDatabase openConnection(const QString &name);

    DatabaseLocation m_location;
    QString m_connectionPrefix;
};
