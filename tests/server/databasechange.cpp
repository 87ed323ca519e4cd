/*
 * Opens a named connection to a test server's database for one statement or look-up and removes it
 * again before returning.
 */
#include "databasechange.h"

#include "testserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool changeDatabase(const TestServer &server, const QString &statement, const QVariantList &values)
{
    const QString name = QStringLiteral("change");
    bool done = false;
    {
        // Both objects must be gone before removeDatabase(), hence the block around them.
        QSqlDatabase db = server.openDatabase(name);
        QSqlQuery query(db);
        // A failure here leaves done false, and the statement is then not executed.
        done = db.isOpen() && query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        done = done && query.exec() && query.numRowsAffected() > 0;
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

QList<int> databaseBackends(const TestServer &server)
{
    const QString name = QStringLiteral("backends");
    QList<int> pids;
    {
        QSqlDatabase db = server.openDatabase(name);
        QSqlQuery query(db);
        // A failed query gives an empty list too, so a caller that compares lists should check for
        // one.
        if (db.driverName() == QStringLiteral("QPSQL") &&
            query.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = "
                                      "current_database() AND pid <> pg_backend_pid()")))
            while (query.next())
                pids.append(query.value(0).toInt());
    }
    QSqlDatabase::removeDatabase(name);
    return pids;
}
