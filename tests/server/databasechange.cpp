#include "databasechange.h"

#include "testserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool changeDatabase(const TestServer &server, const QString &statement, const QVariantList &values)
{
    const QString name = QStringLiteral("change");
    bool done = false;
    {
        QSqlDatabase db = server.openDatabase(name);
        QSqlQuery query(db);
        done = db.isOpen() && query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        done = done && query.exec() && query.numRowsAffected() > 0;
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}
