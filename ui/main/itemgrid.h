#pragma once

#include "compacttable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class ItemFilterProxy;
class ItemListModel;
class QTableView;

// The item grid as the commands use it. Rows are numbered as they are
// shown, the header row being row 0, so that a grid without entries has a
// row count of 1 and row 1 is the first shown entry, whatever the filter and
// the sort order. The view keeps one whole row selected at most. A new
// filter or a sort keeps the selection on its entry while that is shown; a
// reload selects the entry again by its identifier, never by its old row.
class ItemGrid : public QObject
{
    Q_OBJECT

public:
    // Sets up view (owned by its window) to show the rows.
    explicit ItemGrid(QTableView *view, QObject *parent = nullptr);
    ~ItemGrid() override;

    // Replaces every row and column by those of table, then selects the
    // entry with that identifier again when it is shown.
    void setTable(CompactTable table, std::optional<int> itemIdToSelect);
    // Removes every data row; the header row stays.
    void clearRows();

    void clearFilter();
    void addCondition(int column, const QString &pattern, Qt::CaseSensitivity sensitivity);
    void applyFilter();

    // Shown rows, the header row included.
    int rowCount() const;
    // The shown row that is selected; 0 when no data row is.
    int selectedRow() const;
    // The text of a cell of a shown row; row 0 gives the column's title.
    QString cellText(int column, int row) const;
    std::optional<QDateTime> dateTimeAt(int column, int row) const;
    std::optional<int> integerAt(int column, int row) const;
    // The identifier of the selected entry; nothing when no data row is selected.
    std::optional<int> selectedItemId() const;
    // Every row as received, whatever the filter shows.
    const ItemListModel &items() const { return *m_items; }

private:
    // The one place where a shown row number becomes a row of the model.
    int modelRow(int row) const;
    void selectItem(std::optional<int> itemId);
    int initialWidth(int column) const;
    void layOutColumns(int previousColumnCount);

    QTableView *m_view;
    ItemListModel *m_items;
    ItemFilterProxy *m_shown;
};
