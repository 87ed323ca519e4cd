/*
 * Keeps the view as lists of source row numbers. sortRows() puts every row in order into m_sorted,
 * filteredRows() picks those that meet the conditions, and takeShownRows() stores them with the
 * inverse list that mapFromSource() reads. Clearing or adding conditions changes nothing on screen
 * until applyConditions(), sort() or a source reset runs the filter. A sort or a new filter
 * carries persistent indexes over by way of the source; a source reset rebuilds all lists between
 * the begin and the end of the proxy's own reset.
 */
#include "itemfilterproxy.h"

#include "itemlistmodel.h"

#include <algorithm>
#include <numeric>

namespace {

// True when every text that meets pattern now also meets earlier: the same
// pattern, or earlier is "A*" and now starts with A.
bool narrowsPattern(const QString &earlier, const QString &now)
{
    // "abc*" after "ab*" narrows, as it starts with "ab". "ab*" after "abc*" does not, nor does
    // "*abc" after "*ab", where the earlier pattern has no star at its end.
    return now == earlier ||
           (earlier.endsWith(u'*') && now.startsWith(QStringView(earlier).chopped(1)));
}

} // namespace

ItemFilterProxy::ItemFilterProxy(ItemListModel *items, QObject *parent)
    : QAbstractProxyModel(parent)
    , m_items(items)
{
    setSourceModel(items);
    // Resets are the only changes followed here, which is enough while ItemListModel changes its
    // rows in no other way. A model that inserted or removed single rows would leave the row lists
    // out of date.
    connect(items, &QAbstractItemModel::modelAboutToBeReset, this,
            &ItemFilterProxy::sourceAboutToBeReset);
    connect(items, &QAbstractItemModel::modelReset, this, &ItemFilterProxy::sourceReset);
    sortRows();
    takeShownRows(filteredRows(m_sorted));
    m_shownBy = m_conditions;
}

ItemFilterProxy::~ItemFilterProxy() = default;

void ItemFilterProxy::clearConditions()
{
    // The shown rows stay as they are, and m_shownBy keeps its own copy of the conditions that
    // chose them, for the comparison when the new ones are applied.
    m_conditions.clear();
}

void ItemFilterProxy::addCondition(int column, const QString &pattern,
                                   Qt::CaseSensitivity sensitivity)
{
    const bool folded = sensitivity == Qt::CaseInsensitive;
    // The cells are folded too when they are matched, so the folded pattern can be compiled as
    // case-sensitive.
    QString text = folded ? CaseFolder::fold(pattern) : pattern;
    WildcardPattern compiled(text, Qt::CaseSensitive);
    // A pattern that takes every text is dropped: it would cost a test per row, and accepts()
    // would hide every row if its column were absent.
    if (!compiled.matchesEverything())
        m_conditions.push_back({column, std::move(text), folded, std::move(compiled)});
}

void ItemFilterProxy::applyConditions()
{
    showFilteredRows();
}

QModelIndex ItemFilterProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ItemFilterProxy::parent(const QModelIndex &) const
{
    return {};
}

int ItemFilterProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int ItemFilterProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items->columnCount();
}

bool ItemFilterProxy::hasChildren(const QModelIndex &parent) const
{
    // The base class asks the source, which would still say yes when the filter hides all its
    // rows.
    return !parent.isValid() && !m_shown.empty();
}

QVariant ItemFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Columns are the source's own, so titles need no mapping through a row and remain when no row
    // is shown.
    if (orientation == Qt::Horizontal)
        return m_items->headerData(section, orientation, role);
    // Row numbers of the filtered view, not of the source's rows.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    return QAbstractItemModel::headerData(section, orientation, role);
}

QModelIndex ItemFilterProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= rowCount())
        return {};
    return m_items->index(m_shown[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex ItemFilterProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || static_cast<size_t>(sourceIndex.row()) >= m_shownAt.size())
        return {};
    const int row = m_shownAt[static_cast<size_t>(sourceIndex.row())];
    // A hidden row gives an invalid index; ItemGrid::selectItem() relies on this to leave such an
    // entry unselected.
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

void ItemFilterProxy::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    // m_shown is still in the old order, and narrowing from it would keep that order. Without
    // m_shownBy the filter has to walk m_sorted.
    m_shownBy.reset();
    sortRows();
    showFilteredRows();
}

void ItemFilterProxy::sourceAboutToBeReset()
{
    beginResetModel();
}

void ItemFilterProxy::sourceReset()
{
    // The sort column and the conditions outlast the reset, but the row numbers do not, so every
    // row is tested again. The lists must be complete before endResetModel(), when views read the
    // new rows.
    sortRows();
    takeShownRows(filteredRows(m_sorted));
    m_shownBy = m_conditions;
    endResetModel();
}

void ItemFilterProxy::sortRows()
{
    m_sorted.resize(static_cast<size_t>(m_items->rowCount()));
    // Starting from the received order makes it the result when no valid column is sorted, and the
    // stable sort keeps it among equal cells.
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    if (m_sortColumn < 0 || m_sortColumn >= m_items->columnCount())
        return;
    const int column = m_sortColumn;
    const int sign = m_sortOrder == Qt::AscendingOrder ? 1 : -1;
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [this, column, sign](int left, int right) {
        // Turning the sign, not the sorted list, leaves equal cells in received order when
        // descending too.
        return sign * m_items->compareCells(left, right, column) < 0;
    });
}

bool ItemFilterProxy::accepts(int sourceRow, CaseFolder &folder) const
{
    for (const Condition &condition : m_conditions) {
        // A condition on a column the table lacks is met by no row.
        if (condition.column >= m_items->columnCount())
            return false;
        QString shown; // for a cell not kept as text
        QStringView text;
        if (m_items->holdsText(condition.column)) {
            text = m_items->textView(sourceRow, condition.column);
        } else {
            shown = m_items->cellText(sourceRow, condition.column);
            text = shown;
        }
        if (!condition.pattern.matches(condition.folded ? folder.folded(text) : text))
            return false;
    }
    return true;
}

bool ItemFilterProxy::narrowsShownConditions() const
{
    // Call only while m_shownBy holds a value. Further conditions do no harm, as they only take
    // rows away, but each earlier one needs a match: adding a second column narrows, dropping one
    // does not. With no earlier conditions the answer is true, since every row was shown.
    return std::all_of(m_shownBy->cbegin(), m_shownBy->cend(), [this](const Condition &earlier) {
        return std::any_of(
            m_conditions.cbegin(), m_conditions.cend(), [&earlier](const Condition &condition) {
                return condition.column == earlier.column && condition.folded == earlier.folded &&
                       narrowsPattern(earlier.text, condition.text);
            });
    });
}

std::vector<int> ItemFilterProxy::filteredRows(const std::vector<int> &candidates) const
{
    CaseFolder folder;
    std::vector<int> shown;
    for (const int sourceRow : candidates)
        if (accepts(sourceRow, folder))
            shown.push_back(sourceRow);
    return shown;
}

void ItemFilterProxy::takeShownRows(std::vector<int> shown)
{
    m_shown = std::move(shown);
    // m_sorted gives the number of source rows, so it must be up to date here. With five rows and
    // m_shown {4, 1}, m_shownAt becomes {-1, 1, -1, -1, 0}.
    m_shownAt.assign(m_sorted.size(), -1);
    for (size_t row = 0; row < m_shown.size(); ++row)
        m_shownAt[static_cast<size_t>(m_shown[row])] = static_cast<int>(row);
}

void ItemFilterProxy::showFilteredRows()
{
    // Typing on at the end of the search can only take rows away, so then
    // only the rows shown are tested, in their order.
    const bool narrower = m_shownBy && narrowsShownConditions();
    std::vector<int> shown = filteredRows(narrower ? m_shown : m_sorted);
    // Recorded before the early return, because the same rows may now be shown by other
    // conditions.
    m_shownBy = m_conditions;
    // Typing often leaves the same rows shown: then the view has nothing to redraw.
    if (shown == m_shown)
        return;
    // Must come before the persistent indexes are read: a selection model may store its selection
    // as such indexes on this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sourceBefore;
    sourceBefore.reserve(before.size());
    // These rows are shown positions in the old m_shown, so they have to be mapped before
    // takeShownRows() replaces it, and mapped back after it.
    for (const QModelIndex &index : before)
        sourceBefore.append(mapToSource(index));
    takeShownRows(std::move(shown));
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &source : sourceBefore)
        after.append(mapFromSource(source));
    // An entry that is now hidden has an invalid index in after, which ends its persistent index
    // and so its selection.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
