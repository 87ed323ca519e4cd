#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QtGlobal>
#include <memory>

class QSqlQuery;

// The rows of one query read in place, each cell straight from the engine's
// own result: texts as the UTF-8 bytes it holds, integers as numbers, with no
// value object per cell. For long reads such as a user's whole list.
class RowCursor
{
public:
    virtual ~RowCursor() = default;

    // SQLite: a statement of its own on the connection, finished when the
    // cursor goes, so that the connection does not stay on the snapshot read.
    static std::unique_ptr<RowCursor> onSqlite(const QSqlDatabase &db, const QString &sql,
                                               const QVariantList &values);
    // PostgreSQL: the rows of a query executed by Qt, each read through the
    // driver's result handle once Qt has fetched it, while the query lives.
    static std::unique_ptr<RowCursor> onPostgres(QSqlQuery &executed);

    // Moves to the next row; false after the last. Throws StoreError.
    virtual bool next() = 0;
    // A text cell of the current row, valid until next(); empty for NULL.
    virtual QByteArrayView text(int column) const = 0;
    // An integer cell of the current row; 0 for NULL.
    virtual qint64 integer(int column) const = 0;
};
