#pragma once

#include "mappedtext.h"
#include "wirevalue.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <memory>

// A table result stored compactly, since a list may hold 100,000 rows: the
// texts of each text column lie one after another in pages of their own
// (MappedText), with the end of each beside it (32 bits), so that a search
// through one column reads its texts in one run; date-times (milliseconds
// since the epoch, UTC), integers and Booleans are kept as values. No
// allocation per row or cell. Copies share their storage until one of them
// changes.
class CompactTable
{
public:
    CompactTable() = default;
    explicit CompactTable(const QList<WireColumn> &columns);
    explicit CompactTable(const WireTable &table);

    const QList<WireColumn> &columns() const { return m_columns; }
    int columnCount() const { return static_cast<int>(m_columns.size()); }
    int rowCount() const { return m_rows; }
    int columnIndex(const QString &name) const; // -1 when absent; ignores letter case

    // True for text and JSON columns, whose cells are kept as text.
    bool holdsText(int column) const;
    // A text cell without a copy; empty for a value cell.
    QStringView text(int row, int column) const;
    // A value cell: milliseconds since the epoch, the integer, 0 or 1; 0 for a text cell.
    qint64 value(int row, int column) const;
    // The cell as the generic wire codec holds it (see WireTable).
    QVariant cell(int row, int column) const;
    // The rows from firstRow on.
    CompactTable sliced(int firstRow) const;
    WireTable toWireTable() const;

    // Building, row by row and cell by cell in column order.
    void appendText(QStringView text);
    // Room for the next text cell, at least `units` long, to write it in
    // place; appendWritten() then appends the cell of the units written.
    char16_t *textRoom(qsizetype units);
    void appendWritten(qsizetype units);
    void appendValue(qint64 value);
    // Counts the row whose cells were all appended.
    void endRow();
    // Gives back what the building reserved beyond the stored cells.
    void squeeze();

private:
    struct Slot
    {
        bool text = true;
        int index = 0; // among the text columns, or among the value columns
    };
    struct TextColumn
    {
        std::shared_ptr<MappedText> texts; // none while every text is empty
        qsizetype length = 0;              // of texts, which may hold building room beyond it
        QList<quint32> ends;
    };

    void takeColumns(const QList<WireColumn> &columns);
    // Room for `length` units in texts of this table's own.
    static void growTexts(TextColumn &column, qsizetype length);
    void appendCell(const QVariant &cell, ValueKind kind);

    QList<WireColumn> m_columns;
    QList<Slot> m_slots;
    int m_valueColumns = 0;
    int m_rows = 0;
    QList<TextColumn> m_texts;
    // The text column the next text cell of the row being built goes to.
    qsizetype m_nextText = 0;
    QList<qint64> m_values;
};
Q_DECLARE_METATYPE(CompactTable)
