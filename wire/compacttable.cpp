/*
 * Keeps text cells column by column and value cells row by row, and rebuilds generic cells from
 * both. takeColumns() first gives each column a slot in one of the two stores. Cells are then
 * appended from left to right, m_nextText choosing the text column, and endRow() closes the row
 * and starts again at the first. Builders must append exactly one cell of the right sort per
 * column, since a skipped one shifts those after it. Copies share text pages until one of them
 * needs to write.
 */
#include "compacttable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

bool keptAsText(ValueKind kind)
{
    return kind == ValueKind::Text || kind == ValueKind::Json || kind == ValueKind::Table;
}

QString jsonText(const QJsonValue &value)
{
    // A document cannot hold a bare scalar: wrap it in an array and cut the brackets off.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.sliced(1, json.size() - 2));
}

QJsonValue jsonValue(QStringView text)
{
    // Undoes jsonText() by putting the brackets back. Text that is empty or does not parse leaves
    // an empty array, whose element 0 is an undefined value.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']');
    return document.array().at(0);
}

} // namespace

CompactTable::CompactTable(const QList<WireColumn> &columns)
{
    takeColumns(columns);
}

CompactTable::CompactTable(const WireTable &table)
{
    takeColumns(table.columns);
    for (const QVariantList &row : table.rows) {
        // A row shorter than the columns is filled up with null cells, and surplus cells are
        // ignored, so the stores stay in step.
        for (int column = 0; column < columnCount(); ++column)
            appendCell(column < row.size() ? row[column] : QVariant(), m_columns[column].kind);
        endRow();
    }
    squeeze();
}

void CompactTable::takeColumns(const QList<WireColumn> &columns)
{
    m_columns = columns;
    for (const WireColumn &column : columns) {
        const bool text = keptAsText(column.kind);
        // Columns of Text, Integer, Text and Boolean get text 0, value 0, text 1 and value 1, with
        // m_valueColumns ending at 2.
        m_slots.append({text, static_cast<int>(text ? m_texts.size() : m_valueColumns++)});
        if (text)
            m_texts.append(TextColumn());
    }
}

void CompactTable::appendCell(const QVariant &cell, ValueKind kind)
{
    switch (kind) {
    case ValueKind::Text:
    case ValueKind::Table:
        appendText(cell.toString());
        return;
    case ValueKind::Json:
        appendText(jsonText(cell.toJsonValue()));
        return;
    case ValueKind::DateTime:
        appendValue(cell.toDateTime().toMSecsSinceEpoch());
        return;
    case ValueKind::Integer:
    case ValueKind::Boolean:
        appendValue(cell.toLongLong());
        return;
    }
}

int CompactTable::columnIndex(const QString &name) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CompactTable::holdsText(int column) const
{
    return m_slots.at(column).text;
}

QStringView CompactTable::text(int row, int column) const
{
    const Slot &slot = m_slots.at(column);
    if (!slot.text)
        return {};
    const TextColumn &texts = m_texts[slot.index];
    // The texts "ab", "" and "cde" lie as "abcde" with the ends 2, 2 and 5: row 2 begins at 2 and
    // is 3 units long, row 1 begins and ends at 2.
    const quint32 begin = row == 0 ? 0 : texts.ends[row - 1];
    if (!texts.texts)
        return {};
    return QStringView(texts.texts->units() + begin, texts.ends[row] - begin);
}

qint64 CompactTable::value(int row, int column) const
{
    const Slot &slot = m_slots.at(column);
    // With two value columns, row 3 of value column 1 is at 3 * 2 + 1 = 7. The row is widened
    // first so that the product cannot overflow an int.
    return slot.text ? 0 : m_values[qsizetype(row) * m_valueColumns + slot.index];
}

QVariant CompactTable::cell(int row, int column) const
{
    switch (m_columns.at(column).kind) {
    case ValueKind::Text:
    case ValueKind::Table:
        return text(row, column).toString();
    case ValueKind::Json:
        return QVariant::fromValue(jsonValue(text(row, column)));
    case ValueKind::DateTime:
        return QDateTime::fromMSecsSinceEpoch(value(row, column), Qt::UTC);
    case ValueKind::Integer:
        return static_cast<int>(value(row, column));
    case ValueKind::Boolean:
        return value(row, column) != 0;
    }
    return {};
}

CompactTable CompactTable::sliced(int firstRow) const
{
    CompactTable rest(m_columns);
    // A negative firstRow gives the whole table, one past the end a table with columns but no
    // rows.
    for (int row = std::max(firstRow, 0); row < m_rows; ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (m_slots[column].text)
                rest.appendText(text(row, column));
            else
                rest.appendValue(value(row, column));
        }
        rest.endRow();
    }
    rest.squeeze();
    return rest;
}

WireTable CompactTable::toWireTable() const
{
    WireTable table{m_columns, {}};
    table.rows.reserve(m_rows);
    for (int row = 0; row < m_rows; ++row) {
        QVariantList cells;
        cells.reserve(columnCount());
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cell(row, column));
        table.rows.append(std::move(cells));
    }
    return table;
}

void CompactTable::appendText(QStringView text)
{
    // For an empty text textRoom() returns null, and nothing is copied to it.
    std::copy(text.utf16(), text.utf16() + text.size(), textRoom(text.size()));
    appendWritten(text.size());
}

char16_t *CompactTable::textRoom(qsizetype units)
{
    // m_nextText moves on only in appendWritten(), so each call here must be followed by that one
    // before the next cell.
    TextColumn &column = m_texts[m_nextText];
    const qsizetype length = column.length + units;
    // Text cells are found by 32-bit ends.
    if (length > std::numeric_limits<quint32>::max())
        throw std::length_error("The table holds too much text.");
    if (units == 0)
        return nullptr;
    // Shared pages are replaced even when they have room: another copy could append at the same
    // place.
    if (!column.texts || column.texts.use_count() > 1 || column.texts->room() < length)
        growTexts(column, length);
    return column.texts->units() + column.length;
}

void CompactTable::appendWritten(qsizetype units)
{
    // May be fewer units than textRoom() was asked for; the next text then starts right after
    // those written.
    TextColumn &column = m_texts[m_nextText++];
    column.length += units;
    column.ends.append(static_cast<quint32>(column.length));
}

void CompactTable::growTexts(TextColumn &column, qsizetype length)
{
    // Fourfold: growing moves the pages held and copies nothing, so the
    // step only sets how often the mapping moves.
    const qsizetype room = std::max(length, column.texts ? column.texts->room() * 4 : 0);
    // Sole owner: the pages grow in place. With room for 1000 units, a need for 1001 reserves
    // 4000, a need for 9000 exactly 9000.
    if (column.texts && column.texts.use_count() == 1) {
        column.texts->reserve(room);
        return;
    }
    auto own = std::make_shared<MappedText>();
    own->reserve(room);
    // Only the units in use are carried over; the other tables keep the old pages.
    if (column.texts)
        std::copy_n(column.texts->units(), column.length, own->units());
    column.texts = std::move(own);
}

void CompactTable::appendValue(qint64 value)
{
    m_values.append(value);
}

void CompactTable::endRow()
{
    ++m_rows;
    m_nextText = 0;
}

void CompactTable::squeeze()
{
    for (TextColumn &column : m_texts) {
        // Pages shared with another table are left alone, as that table still reads them.
        if (column.texts && column.texts.use_count() == 1)
            column.texts->shrink(column.length);
        column.ends.squeeze();
    }
    m_values.squeeze();
}
