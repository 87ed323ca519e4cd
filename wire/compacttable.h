#pragma once

#include "wirevalue.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

// A table result stored compactly, since a list may hold 100,000 rows: the
// texts of all cells lie one after another in one string, with the end of
// each beside it (32 bits); date-times (milliseconds since the epoch, UTC),
// integers and Booleans are kept as values. No allocation per row or cell.
// Copies share their storage until one of them changes.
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

    // Building, row by row and cell by cell in column order: a text cell is
    // written into the space textSpace() gives (room for at least the units
    // asked for), then ended with its length.
    char16_t *textSpace(qsizetype units);
    void endText(qsizetype units);
    void appendText(QStringView text);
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

    void takeColumns(const QList<WireColumn> &columns);
    void appendCell(const QVariant &cell, ValueKind kind);
    qsizetype textCell(int row, const Slot &slot) const;

    QList<WireColumn> m_columns;
    QList<Slot> m_slots;
    int m_textColumns = 0;
    int m_valueColumns = 0;
    int m_rows = 0;
    QString m_texts;
    qsizetype m_textLength = 0; // of m_texts, which may hold building room beyond it
    QList<quint32> m_textEnds;
    QList<qint64> m_values;
};
Q_DECLARE_METATYPE(CompactTable)
