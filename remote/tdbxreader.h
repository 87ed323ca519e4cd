#pragma once

#include "compacttable.h"

#include <QString>
#include <QVariant>

// Reads a table result row by row. It starts before the first row: each Next()
// moves on, and is false once the rows are used up.
class TDBXReader
{
public:
    explicit TDBXReader(CompactTable table);

    int ColumnCount() const;
    const QList<WireColumn> &Columns() const { return m_table.columns(); }

    bool Next();
    // The rows after the current one, handed over without copying them when
    // none was read; the reader is then past its last row.
    CompactTable TakeRemaining();
    // The cell of the current row; throws when there is no current row or no such column.
    QVariant Value(int column) const;

private:
    void requireColumn(int column) const;

    CompactTable m_table;
    int m_row = -1;
};
