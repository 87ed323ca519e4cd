/*
 * Walks a table with a row index that starts at -1 and stops at the row count; cells are readable
 * only in between.
 */
#include "tdbxreader.h"

#include "tdbxerror.h"

#include <utility>

TDBXReader::TDBXReader(CompactTable table)
    : m_table(std::move(table))
{
}

int TDBXReader::ColumnCount() const
{
    return m_table.columnCount();
}

bool TDBXReader::Next()
{
    // The index stops at the row count, so further calls keep returning false.
    if (m_row < m_table.rowCount())
        ++m_row;
    return m_row < m_table.rowCount();
}

CompactTable TDBXReader::TakeRemaining()
{
    // On row 1 of 5, rows 2 to 4 are handed over. Before the first Next() the whole table is moved
    // out, and an empty one with the same columns stays behind.
    const int first = m_row + 1;
    CompactTable remaining = first == 0 ? std::exchange(m_table, CompactTable(m_table.columns()))
                                        : m_table.sliced(first);
    m_row = m_table.rowCount();
    return remaining;
}

QVariant TDBXReader::Value(int column) const
{
    requireColumn(column);
    if (m_row < 0 || m_row >= m_table.rowCount())
        throw TDBXError(QStringLiteral("The reader is not on a row"));
    return m_table.cell(m_row, column);
}

void TDBXReader::requireColumn(int column) const
{
    if (column < 0 || column >= m_table.columnCount())
        throw TDBXError(QStringLiteral("Column %1 is out of range: the table has %2 columns")
                            .arg(column)
                            .arg(m_table.columnCount()));
}
