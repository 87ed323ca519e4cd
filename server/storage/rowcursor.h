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
// value object per cell. For long reads such as a user's whole list, and for
// the small reads every call makes.
class RowCursor
{
public:
    virtual ~RowCursor() = default;

    // Moves to the next row; false after the last. Throws StoreError.
    virtual bool next() = 0;
    // A text cell of the current row, valid until next(); empty for NULL.
    virtual QByteArrayView text(int column) const = 0;
    // An integer cell of the current row; 0 for NULL.
    virtual qint64 integer(int column) const = 0;
    // Whether next() would answer without waiting for the database: always
    // on SQLite, in this process; on PostgreSQL once the next row has come.
    virtual bool rowAtHand() = 0;
};

// A query (with "?" placeholders) prepared once on a connection and run again
// with new values, so that a call pays neither the compiling nor, on
// PostgreSQL, the round trips of preparing. It belongs to its connection and
// goes before the connection closes.
class PreparedRead
{
public:
    virtual ~PreparedRead() = default;

    // SQLite: compiled on the connection's handle. Throws StoreError.
    static std::unique_ptr<PreparedRead> onSqlite(const QSqlDatabase &db, const QString &sql);
    // PostgreSQL: prepared on the connection under `name`, run through libpq
    // on Qt's connection with results in binary form, streamed a row at a
    // time so that the rows come while the server still reads and only one
    // row is held. Throws StoreError.
    static std::unique_ptr<PreparedRead> onPostgres(const QSqlDatabase &db, const QString &sql,
                                                    const QByteArray &name);

    // Runs the query with the values bound in order. Nothing else may run on
    // the connection until the cursor goes (on SQLite the statement is then
    // reset, so that the connection does not stay on the snapshot read; on
    // PostgreSQL the rows left are read and dropped). Throws StoreError.
    virtual std::unique_ptr<RowCursor> run(const QVariantList &values) = 0;
};
