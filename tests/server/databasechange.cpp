#include "databasechange.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool changeDatabase(const QString &databasePath, const QString &statement,
                    const QVariantList &values)
{
    const QString name = QStringLiteral("change");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        QSqlQuery query(db);
        done = db.open() && query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        done = done && query.exec() && query.numRowsAffected() > 0;
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}
