#pragma once

#include "casefolder.h"
#include "wildcardpattern.h"

#include <QAbstractProxyModel>
#include <optional>
#include <vector>

class ItemListModel;

// The rows of an ItemListModel that meet every filter condition, in the
// order of the last header click (texts ignoring case, date-times and
// integers by value) or else as received.
//
// Conditions are gathered, then applied at once: each is compiled when it is
// added, and applying walks the sorted rows in one pass. A condition that
// ignores letter case is folded once and matched against each cell folded as
// the walk passes it (CaseFolder), with no folded copy of a column to build
// first. Sorting happens only
// when the sort column or the rows change, never per keystroke, which is why
// this is not a QSortFilterProxyModel: that one sorts the whole list again on
// every filter change. Filtering and sorting are layout changes, so the
// selection stays on its entry while that entry is shown.
class ItemFilterProxy : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit ItemFilterProxy(ItemListModel *items, QObject *parent = nullptr);
    ~ItemFilterProxy() override;

    void clearConditions();
    // A whole-cell condition on one column (see WildcardPattern).
    void addCondition(int column, const QString &pattern, Qt::CaseSensitivity sensitivity);
    void applyConditions();

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Condition
    {
        int column;
        QString text; // the pattern, folded when folded is set
        bool folded;  // matched against the column's folded texts
        WildcardPattern pattern;
    };

    void sourceAboutToBeReset();
    void sourceReset();
    void sortRows();
    bool accepts(int sourceRow, CaseFolder &folder) const;
    // True when the conditions can only show fewer rows than those that
    // chose the shown rows: each of those is met by every row that meets one
    // of the conditions.
    bool narrowsShownConditions() const;
    // The candidates that meet every condition, in their order.
    std::vector<int> filteredRows(const std::vector<int> &candidates) const;
    void takeShownRows(std::vector<int> shown);
    // Shows the filtered rows as a layout change, unless they are those shown.
    void showFilteredRows();

    ItemListModel *m_items;
    std::vector<Condition> m_conditions;
    // The conditions that chose the shown rows; none when the order changed since.
    std::optional<std::vector<Condition>> m_shownBy;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // Every source row in the order of the sort.
    std::vector<int> m_sorted;
    // The source rows shown, in the order shown, and the inverse: the shown
    // position of each source row, -1 when it is hidden.
    std::vector<int> m_shown;
    std::vector<int> m_shownAt;
};
