#pragma once

#include "wirevalue.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// The rows of a table result in the order the server sent them, read-only.
// Stored compactly, since a vault may hold 100,000 entries: the texts of all
// rows lie one after another in a single string sized exactly once, so that
// no per-row allocation is left scattered among the freed reply; date-times
// and integers keep their values. So date-times sort by value and an entry's
// date goes back exactly as received; the grid shows it as local text with
// seconds.
class ItemListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    // Replaces columns and rows in one reset, freeing each received row once stored.
    void setTable(WireTable table);
    // Removes every row; the columns stay.
    void clearRows();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // False for date-time and integer columns, whose cells keep their values.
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
    enum class Storage { Text, DateTime, Integer };
    struct Column
    {
        QString name;
        Storage storage = Storage::Text;
        int slot = 0; // among the text columns, or among the value columns
    };

    void takeColumns(const QList<WireColumn> &columns);
    void storeRow(const QVariantList &cells);
    qint64 value(int row, const Column &column) const;

    QList<Column> m_columns;
    int m_textColumns = 0;
    int m_valueColumns = 0;
    int m_rows = 0;
    // Every text cell, row by row, one after another; where each ends; the
    // values of the other cells, row by row.
    QString m_texts;
    std::vector<quint32> m_textEnds;
    std::vector<qint64> m_values;
    QString m_dateFormat;
};
