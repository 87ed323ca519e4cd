#include "itemlistmodel.h"

#include "entrydate.h"

#include <limits>
#include <stdexcept>

namespace {

// An empty or unreadable date-time cell.
constexpr qint64 kNoDateTime = std::numeric_limits<qint64>::min();

qint64 dateTimeValue(const QVariant &cell)
{
    const QDateTime value = cell.toDateTime();
    return value.isValid() ? value.toMSecsSinceEpoch() : kNoDateTime;
}

QDateTime localDateTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

// Texts are stored as they come; date-times and integers by value.
bool storedAsText(ValueKind kind)
{
    return kind != ValueKind::DateTime && kind != ValueKind::Integer;
}

// The length of all text cells together.
qsizetype textLength(const WireTable &table)
{
    qsizetype length = 0;
    for (const QVariantList &cells : table.rows)
        for (qsizetype i = 0; i < table.columns.size() && i < cells.size(); ++i)
            if (storedAsText(table.columns[i].kind))
                length += cells[i].toString().size();
    return length;
}

template<class T> int threeWay(T left, T right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

} // namespace

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_dateFormat(EntryDateFormat())
{
}

ItemListModel::~ItemListModel() = default;

void ItemListModel::setTable(WireTable table)
{
    // Text cells are found by 32-bit ends.
    const qsizetype length = textLength(table);
    if (length > std::numeric_limits<quint32>::max())
        throw std::length_error("The list holds too much text to be shown.");
    beginResetModel();
    takeColumns(table.columns);
    m_rows = 0;
    m_texts = QString();
    m_texts.reserve(length);
    const auto rows = static_cast<size_t>(table.rows.size());
    m_textEnds = {};
    m_textEnds.reserve(rows * static_cast<size_t>(m_textColumns));
    m_values = {};
    m_values.reserve(rows * static_cast<size_t>(m_valueColumns));
    for (QVariantList &cells : table.rows) {
        storeRow(cells);
        cells = QVariantList();
    }
    m_dateFormat = EntryDateFormat();
    endResetModel();
}

void ItemListModel::clearRows()
{
    beginResetModel();
    m_rows = 0;
    m_texts = QString();
    m_textEnds = {};
    m_values = {};
    endResetModel();
}

void ItemListModel::takeColumns(const QList<WireColumn> &columns)
{
    m_columns.clear();
    m_textColumns = 0;
    m_valueColumns = 0;
    for (const WireColumn &wire : columns) {
        Column column{wire.name, Storage::Text, 0};
        if (wire.kind == ValueKind::DateTime)
            column.storage = Storage::DateTime;
        else if (!storedAsText(wire.kind))
            column.storage = Storage::Integer;
        column.slot = column.storage == Storage::Text ? m_textColumns++ : m_valueColumns++;
        m_columns.append(column);
    }
}

void ItemListModel::storeRow(const QVariantList &cells)
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const QVariant cell = i < cells.size() ? cells[i] : QVariant();
        switch (m_columns[i].storage) {
        case Storage::Text:
            m_texts += cell.toString();
            m_textEnds.push_back(static_cast<quint32>(m_texts.size()));
            break;
        case Storage::DateTime:
            m_values.push_back(dateTimeValue(cell));
            break;
        case Storage::Integer:
            m_values.push_back(cell.toLongLong());
            break;
        }
    }
    ++m_rows;
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ItemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return cellText(index.row(), index.column());
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_columns[section].name;
}

bool ItemListModel::holdsText(int column) const
{
    return m_columns.at(column).storage == Storage::Text;
}

QString ItemListModel::cellText(int row, int column) const
{
    const Column &stored = m_columns.at(column);
    switch (stored.storage) {
    case Storage::Text:
        return textView(row, column).toString();
    case Storage::DateTime: {
        const qint64 msecs = value(row, stored);
        return msecs == kNoDateTime ? QString()
                                    : QLocale().toString(localDateTime(msecs), m_dateFormat);
    }
    case Storage::Integer:
        return QString::number(value(row, stored));
    }
    return {};
}

QStringView ItemListModel::textView(int row, int column) const
{
    const Column &stored = m_columns.at(column);
    if (stored.storage != Storage::Text)
        return {};
    const size_t cell = static_cast<size_t>(row) * static_cast<size_t>(m_textColumns) +
                        static_cast<size_t>(stored.slot);
    const quint32 begin = cell == 0 ? 0 : m_textEnds[cell - 1];
    return QStringView(m_texts).sliced(begin, m_textEnds[cell] - begin);
}

std::optional<QDateTime> ItemListModel::dateTimeAt(int row, int column) const
{
    const Column &stored = m_columns.at(column);
    switch (stored.storage) {
    case Storage::DateTime:
        if (const qint64 msecs = value(row, stored); msecs != kNoDateTime)
            return localDateTime(msecs);
        return std::nullopt;
    case Storage::Text:
        return ParseEntryDate(textView(row, column).toString());
    case Storage::Integer:
        break;
    }
    return std::nullopt;
}

std::optional<int> ItemListModel::integerAt(int row, int column) const
{
    const Column &stored = m_columns.at(column);
    switch (stored.storage) {
    case Storage::Integer: {
        const qint64 number = value(row, stored);
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    case Storage::Text: {
        bool ok = false;
        const int number = textView(row, column).toInt(&ok);
        return ok ? std::optional<int>(number) : std::nullopt;
    }
    case Storage::DateTime:
        break;
    }
    return std::nullopt;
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
    const Column &stored = m_columns.at(column);
    if (stored.storage == Storage::Text)
        return textView(leftRow, column).compare(textView(rightRow, column), Qt::CaseInsensitive);
    return threeWay(value(leftRow, stored), value(rightRow, stored));
}

qint64 ItemListModel::value(int row, const Column &column) const
{
    return m_values[static_cast<size_t>(row) * static_cast<size_t>(m_valueColumns) +
                    static_cast<size_t>(column.slot)];
}
