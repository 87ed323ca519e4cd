/*
 * Serves cells from one CompactTable, which is replaced only inside a model reset. Value columns
 * become text when asked for; text columns are handed out as views. Since cellText() and
 * compareCells() both go through textView(), which puts in the name for entries without a group,
 * the grid, the filter and the sort agree on that name. dateTimeAt() and integerAt() give typed
 * values and parse the text where a column holds text.
 */
#include "itemlistmodel.h"

#include "entrydate.h"
#include "itemgroup.h"
#include "itemrow.h"

namespace {

// Takes milliseconds since the epoch in UTC and gives local time.
QDateTime localDateTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

// What the grid shows for an entry without a group.
const QString kUngroupedName = QLatin1StringView(ItemGroup::kAllName);
const QString kUngroupedId = QString::number(ItemGroup::kAll);

template<class T> int threeWay(T left, T right)
{
    // Compares instead of subtracting, as a 64-bit difference may not fit the int returned: 3 and
    // 5 give -1.
    return left < right ? -1 : (right < left ? 1 : 0);
}

} // namespace

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_dateFormat(EntryDateFormat())
{
}

ItemListModel::~ItemListModel() = default;

void ItemListModel::setTable(CompactTable table)
{
    beginResetModel();
    m_table = std::move(table);
    // Worked out once per table, not per cell. The column count is tested first, so that a table
    // too short for kGroupId is not asked about it; both columns must hold text because
    // isUngrouped() compares texts.
    m_namesGroups = m_table.columnCount() > ItemColumn::kGroupId &&
                    m_table.holdsText(ItemColumn::kGroupName) &&
                    m_table.holdsText(ItemColumn::kGroupId);
    m_dateFormat = EntryDateFormat();
    endResetModel();
}

void ItemListModel::clearRows()
{
    beginResetModel();
    // The columns are the same, so m_namesGroups stays right.
    m_table = CompactTable(m_table.columns());
    endResetModel();
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int ItemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.columnCount();
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    // Other roles give nothing, which leaves fonts, colours and alignment at their defaults.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return cellText(index.row(), index.column());
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= m_table.columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_table.columns()[section].name;
}

bool ItemListModel::holdsText(int column) const
{
    return m_table.holdsText(column);
}

QString ItemListModel::cellText(int row, int column) const
{
    switch (m_table.columns().at(column).kind) {
    case ValueKind::DateTime:
        return QLocale().toString(localDateTime(m_table.value(row, column)), m_dateFormat);
    case ValueKind::Integer:
        return QString::number(m_table.value(row, column));
    case ValueKind::Boolean:
        return m_table.value(row, column) != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ValueKind::Text:
    case ValueKind::Json:
    case ValueKind::Table:
        break;
    }
    return textView(row, column).toString();
}

QStringView ItemListModel::textView(int row, int column) const
{
    // The cheap tests come first, as this runs for each text cell filtered or sorted. The view
    // returned may point into m_table, so it must not be kept past the next setTable() or
    // clearRows().
    if (column == ItemColumn::kGroupName && m_namesGroups && isUngrouped(row))
        return kUngroupedName;
    return m_table.text(row, column);
}

bool ItemListModel::isUngrouped(int row) const
{
    // Reads m_table directly, since textView() calls this method. An empty name with another
    // group's identifier stays empty.
    return m_table.text(row, ItemColumn::kGroupName).isEmpty() &&
           m_table.text(row, ItemColumn::kGroupId) == kUngroupedId;
}

std::optional<QDateTime> ItemListModel::dateTimeAt(int row, int column) const
{
    if (m_table.columns().at(column).kind == ValueKind::DateTime)
        return localDateTime(m_table.value(row, column));
    if (m_table.holdsText(column))
        return ParseEntryDate(textView(row, column).toString());
    return std::nullopt;
}

std::optional<int> ItemListModel::integerAt(int row, int column) const
{
    if (m_table.holdsText(column)) {
        bool ok = false;
        const int number = textView(row, column).toInt(&ok);
        // Text such as "12a" or an empty cell gives nothing, not 0.
        return ok ? std::optional<int>(number) : std::nullopt;
    }
    if (m_table.columns().at(column).kind != ValueKind::Integer)
        return std::nullopt;
    return static_cast<int>(m_table.value(row, column));
}

int ItemListModel::rowOfInteger(int column, int wanted) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (integerAt(row, column) == wanted)
            return row;
    return -1;
}

int ItemListModel::compareCells(int leftRow, int rightRow, int column) const
{
    // Entries without a group sort under the name shown for them, not as empty texts.
    if (m_table.holdsText(column))
        return textView(leftRow, column).compare(textView(rightRow, column), Qt::CaseInsensitive);
    return threeWay(m_table.value(leftRow, column), m_table.value(rightRow, column));
}
