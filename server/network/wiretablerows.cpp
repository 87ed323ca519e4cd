/*
 * Writes an in-memory table through the ReplyTable interface, each row as one JSON array.
 */
#include "wiretablerows.h"

#include "jsonwriter.h"

WireTableRows::WireTableRows(WireTable table)
    : m_table(std::move(table))
{
}

const QList<WireColumn> &WireTableRows::columns() const
{
    return m_table.columns;
}

qsizetype WireTableRows::rowCount() const
{
    return m_table.rows.size();
}

bool WireTableRows::appendRow(QByteArray &out, qsizetype row)
{
    const QVariantList &cells = m_table.rows[row];
    out.append('[');
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out.append(',');
        // Cells beyond the last column count as text: with two columns, cells[2] has no kind of
        // its own.
        JsonWriter::appendValue(
            out, i < m_table.columns.size() ? m_table.columns[i].kind : ValueKind::Text, cells[i]);
    }
    out.append(']');
    return true;
}
