#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QtGlobal>
#include <memory>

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
    // PostgreSQL: the statement prepared on the connection under `name` (by
    // preparePostgres), run through libpq on Qt's connection and streamed a
    // row at a time, so that the rows come while the server still reads and
    // only one row is held. Nothing else may run on the connection until the
    // cursor goes; the rows left then are read and dropped.
    static std::unique_ptr<RowCursor> onPostgres(const QSqlDatabase &db, const QByteArray &name,
                                                 const QVariantList &values);
    // Prepares the statement (with "?" placeholders) on the connection under
    // `name`. Throws StoreError.
    static void preparePostgres(const QSqlDatabase &db, const QByteArray &name, const QString &sql);

    // Moves to the next row; false after the last. Throws StoreError.
    virtual bool next() = 0;
    // A text cell of the current row, valid until next(); empty for NULL.
    virtual QByteArrayView text(int column) const = 0;
    // An integer cell of the current row; 0 for NULL.
    virtual qint64 integer(int column) const = 0;
};
