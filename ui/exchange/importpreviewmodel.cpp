/*
 * Presents the rows of an import preview as a flat, read-only table whose one editable part is the
 * check box in the state column. setRows() replaces the whole list and setData() changes a row's
 * selected flag; both then emit choiceChanged, so that a listener can count again with
 * chosenCount(). The flag lives in the rows themselves, so rows() hands out the user's choice
 * along with the data. choosable() decides for data(), setData() and flags() alike which rows have
 * a box.
 */
#include "importpreviewmodel.h"

#include "entrydate.h"
#include "fieldlimits.h"
#include "groupnames.h"

#include <algorithm>

namespace {

// A text as long as the longest the server stores, at the most: measuring
// and painting the millions of characters a hostile file's field may hold
// stalled the window for minutes. Rows that long are refused anyway.
QString shown(const QString &text)
{
    qsizetype length = FieldLimits::kWebUrl;
    if (text.size() <= length)
        return text;
    // A character outside the basic plane takes two units. If the last unit kept is the first half
    // of such a pair, the cut moves back by one, as half a pair is not valid text.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    // The ellipsis comes on top of the limit and marks the text as cut.
    return text.left(length) + QChar(0x2026);
}

QString stateName(PreviewRow::Status status)
{
    switch (status) {
    case PreviewRow::Status::Ready:
        return QStringLiteral("New");
    case PreviewRow::Status::Duplicate:
        return QStringLiteral("Duplicate");
    case PreviewRow::Status::Refused:
        return QStringLiteral("Refused");
    case PreviewRow::Status::NotImported:
        return QStringLiteral("Not imported");
    }
    // Reached only by a value outside the enum. Having no default case lets compilers warn when a
    // new status lacks a name.
    return {};
}

} // namespace

void ImportPreviewModel::setRows(QList<PreviewRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent after the reset is complete, so that listeners count the new rows.
    emit choiceChanged();
}

int ImportPreviewModel::chosenCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [](const PreviewRow &row) { return row.selected; }));
}

int ImportPreviewModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children; only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ImportPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

bool ImportPreviewModel::choosable(const PreviewRow &row)
{
    return row.status == PreviewRow::Status::Ready || row.status == PreviewRow::Status::Duplicate;
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const PreviewRow &row = m_rows.at(index.row());
    // Other rows fall through to an empty value, for which views draw no check box at all.
    if (role == Qt::CheckStateRole && index.column() == kState && choosable(row))
        return row.selected ? Qt::Checked : Qt::Unchecked;
    // The tooltip repeats the cell's text, for columns too narrow to show it.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(row, index.column());
    return {};
}

QVariant ImportPreviewModel::text(const PreviewRow &row, int column) const
{
    const ExchangeEntry &entry = row.entry;
    switch (column) {
    case kRow:
        return row.row;
    case kState:
        return stateName(row.status);
    case kTitle:
        return shown(entry.title);
    case kLogin:
        return shown(entry.login);
    case kUrl:
        return shown(entry.url);
    case kGroup:
        return GroupNames::displayName(entry.groupId);
    case kFavourite:
        return entry.favourite ? QStringLiteral("Yes") : QStringLiteral("No");
    case kEntryDate:
        return FormatEntryDate(entry.entryDate);
    case kReason:
        // The reason comes first, then the remarks. An empty reason would leave a leading blank,
        // which trimmed() removes.
        return shown((QStringList{row.reason} + row.remarks).join(QLatin1Char(' ')).trimmed());
    default:
        return {};
    }
}

bool ImportPreviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Tests the row again, as setData() can be called without regard to flags().
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kState ||
        !choosable(m_rows.at(index.row())))
        return false;
    m_rows[index.row()].selected = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit choiceChanged();
    return true;
}

Qt::ItemFlags ImportPreviewModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == kState && choosable(m_rows.at(index.row())))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must follow the Column enum, as the section number is the index.
    static const char *const kHeaders[kColumnCount] = {"Row",    "Import",     "Title",
                                                       "Reason", "Login Name", "Website URL",
                                                       "Group",  "Favourite",  "Entry Date"};
    return QString::fromLatin1(kHeaders[section]);
}
