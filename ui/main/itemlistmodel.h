#pragma once

#include "compacttable.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The rows of a table result in the order the server sent them, read-only,
// kept as they were read off the wire (CompactTable): a vault may hold
// 100,000 entries. So date-times sort by value and an entry's date goes back
// exactly as received; the grid shows it as local text with seconds.
// Entries without a group come with an empty group name; they show "All".
class ItemListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    // Replaces columns and rows in one reset.
    void setTable(CompactTable table);
    // Removes every row; the columns stay.
    void clearRows();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // False for date-time, integer and Boolean columns, whose cells keep their values.
    bool holdsText(int column) const;
    // The cell's text as the grid shows it.
    QString cellText(int row, int column) const;
    // A text cell without a copy; empty for date-time and integer cells.
    QStringView textView(int row, int column) const;
    // A date-time cell's value; a text cell read in the user's locale. Nothing
    // when the cell holds no date-time.
    std::optional<QDateTime> dateTimeAt(int row, int column) const;
    // An integer cell's value; a text cell read as a decimal integer.
    std::optional<int> integerAt(int row, int column) const;
    // The first row whose cell reads as that integer; -1 when none does.
    int rowOfInteger(int column, int value) const;
    // Negative, zero or positive as the left cell sorts before, with or after the
    // right one: texts ignoring letter case, date-times and integers by value.
    int compareCells(int leftRow, int rightRow, int column) const;

private:
    bool isUngrouped(int row) const;

    CompactTable m_table;
    // Whether the rows have the item row's group columns.
    bool m_namesGroups = false;
    QString m_dateFormat;
};
