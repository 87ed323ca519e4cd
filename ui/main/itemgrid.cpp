#include "itemgrid.h"

#include "entrydatewidth.h"
#include "itemcelldelegate.h"
#include "itemcolumns.h"
#include "itemfilterproxy.h"
#include "itemlistmodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>

namespace {

constexpr int kRowHeight = 24;
// Room a cell takes beside its text: margins and the grid line.
constexpr int kCellPadding = 14;

} // namespace

ItemGrid::ItemGrid(QTableView *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_items(new ItemListModel(this))
    , m_shown(new ItemFilterProxy(m_items, this))
{
    m_view->setModel(m_shown);
    m_view->setItemDelegate(new ItemCellDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(true);
    m_view->setWordWrap(false);
    // Tab leaves the grid for the next control; the arrows move between rows.
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // With whole rows selected, every section would turn bold at each selection.
    m_view->horizontalHeader()->setHighlightSections(false);
    // Without a sort indicator the rows keep the server's order until a header is clicked.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->setSortingEnabled(true);
}

ItemGrid::~ItemGrid() = default;

void ItemGrid::setTable(CompactTable table, std::optional<int> itemIdToSelect)
{
    const int previousColumnCount = m_items->columnCount();
    m_items->setTable(std::move(table));
    layOutColumns(previousColumnCount);
    selectItem(itemIdToSelect);
}

void ItemGrid::clearRows()
{
    m_items->clearRows();
}

void ItemGrid::clearFilter()
{
    m_shown->clearConditions();
}

void ItemGrid::addCondition(int column, const QString &pattern, Qt::CaseSensitivity sensitivity)
{
    m_shown->addCondition(column, pattern, sensitivity);
}

void ItemGrid::applyFilter()
{
    m_shown->applyConditions();
}

int ItemGrid::rowCount() const
{
    return m_shown->rowCount() + 1;
}

int ItemGrid::selectedRow() const
{
    // The selection, not the current index: Ctrl+click deselects and leaves the current index.
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

QString ItemGrid::cellText(int column, int row) const
{
    if (row == 0)
        return m_items->headerData(column, Qt::Horizontal).toString();
    return m_items->cellText(modelRow(row), column);
}

std::optional<QDateTime> ItemGrid::dateTimeAt(int column, int row) const
{
    return m_items->dateTimeAt(modelRow(row), column);
}

std::optional<int> ItemGrid::integerAt(int column, int row) const
{
    return m_items->integerAt(modelRow(row), column);
}

int ItemGrid::modelRow(int row) const
{
    return m_shown->mapToSource(m_shown->index(row - 1, 0)).row();
}

std::optional<int> ItemGrid::selectedItemId() const
{
    const int row = selectedRow();
    if (row < 1 || m_items->columnCount() <= ItemColumn::kItemId)
        return std::nullopt;
    return integerAt(ItemColumn::kItemId, row);
}

void ItemGrid::selectItem(std::optional<int> itemId)
{
    if (!itemId || m_items->columnCount() <= ItemColumn::kItemId)
        return;
    const int row = m_items->rowOfInteger(ItemColumn::kItemId, *itemId);
    const QModelIndex shown = m_shown->mapFromSource(m_items->index(row, 0));
    if (!shown.isValid())
        return;
    m_view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_view->scrollTo(shown);
}

int ItemGrid::initialWidth(int column) const
{
    // The design width is a minimum: a header or a date of the user's locale
    // must not be cut off.
    const int designed = ItemColumn::kWidths[static_cast<size_t>(column)];
    int width = std::max(designed, m_view->horizontalHeader()->sectionSizeHint(column));
    if (column == ItemColumn::kEntryDate || column == ItemColumn::kModified)
        width = std::max(width, WidestEntryDateAdvance(m_view->fontMetrics()) + kCellPadding);
    return width;
}

void ItemGrid::layOutColumns(int previousColumnCount)
{
    QHeaderView *header = m_view->horizontalHeader();
    if (m_items->columnCount() != previousColumnCount)
        for (int column = 0; column < m_items->columnCount(); ++column)
            if (column < static_cast<int>(ItemColumn::kWidths.size()))
                header->resizeSection(column, initialWidth(column));
    // The stored password form can be turned back by anyone: it stays in the
    // model for the commands and is never shown.
    m_view->setColumnHidden(ItemColumn::kPassword, true);
}
