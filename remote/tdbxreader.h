#pragma once

#include "wirevalue.h"

#include <QString>
#include <QVariant>

// Reads a table result row by row. It starts before the first row: each Next()
// moves on, and is false once the rows are used up.
class TDBXReader
{
public:
    explicit TDBXReader(WireTable table);

    int ColumnCount() const;
    const QList<WireColumn> &Columns() const { return m_table.columns; }

    bool Next();
    // The rows after the current one, handed over without copying them; the
    // reader is then past its last row.
    WireTable TakeRemaining();
    // The cell of the current row; throws when there is no current row or no such column.
    QVariant Value(int column) const;

private:
    void requireColumn(int column) const;

    WireTable m_table;
    qsizetype m_row = -1;
};
