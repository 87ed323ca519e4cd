#include "tdbxreader.h"

#include "tdbxerror.h"

#include <utility>

TDBXReader::TDBXReader(WireTable table)
    : m_table(std::move(table))
{
}

int TDBXReader::ColumnCount() const
{
    return static_cast<int>(m_table.columns.size());
}

bool TDBXReader::Next()
{
    if (m_row < m_table.rows.size())
        ++m_row;
    return m_row < m_table.rows.size();
}

WireTable TDBXReader::TakeRemaining()
{
    WireTable remaining{m_table.columns, {}};
    const qsizetype first = m_row + 1;
    if (first == 0)
        remaining.rows = std::exchange(m_table.rows, {});
    else if (first < m_table.rows.size())
        remaining.rows = m_table.rows.sliced(first);
    m_row = m_table.rows.size();
    return remaining;
}

QVariant TDBXReader::Value(int column) const
{
    requireColumn(column);
    if (m_row < 0 || m_row >= m_table.rows.size())
        throw TDBXError(QStringLiteral("The reader is not on a row"));
    return m_table.rows[m_row].value(column);
}

void TDBXReader::requireColumn(int column) const
{
    if (column < 0 || column >= m_table.columns.size())
        throw TDBXError(QStringLiteral("Column %1 is out of range: the table has %2 columns")
                            .arg(column)
                            .arg(m_table.columns.size()));
}
