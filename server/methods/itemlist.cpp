#include "itemlist.h"

#include "itemgroup.h"
#include "itemrow.h"
#include "jsonwriter.h"

#include <QString>
#include <algorithm>
#include <numeric>

namespace {

const char *groupName(int groupId)
{
    switch (groupId) {
    case ItemGroup::kPersonal:
        return ItemGroup::kPersonalName;
    case ItemGroup::kWork:
        return ItemGroup::kWorkName;
    default:
        return "";
    }
}

// For the shared names, which are plain ASCII with nothing to escape.
void appendPlainString(QByteArray &out, const char *text)
{
    out.append('"');
    out.append(text);
    out.append('"');
}

void appendText(QByteArray &out, const OpenedItems &items, OpenedItems::Text text)
{
    JsonWriter::appendUtf8String(out, items.text(text));
}

bool isAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return uchar(byte) < 0x80; });
}

// Titles in the order of QString::compare ignoring case, without a QString
// for those in plain ASCII (most of them).
class TitleOrder
{
public:
    explicit TitleOrder(const OpenedItems &items)
        : m_items(items)
        , m_wide(size_t(items.size()))
    {
        for (qsizetype row = 0; row < items.size(); ++row) {
            const QByteArrayView title = items.title(row);
            if (!isAscii(title))
                m_wide[size_t(row)] = QString::fromUtf8(title);
        }
    }

    bool operator()(qsizetype a, qsizetype b) const { return compare(a, b) < 0; }

private:
    int compare(qsizetype a, qsizetype b) const
    {
        const QString &wideA = m_wide[size_t(a)];
        const QString &wideB = m_wide[size_t(b)];
        if (wideA.isNull() && wideB.isNull())
            return ascii(a).compare(ascii(b), Qt::CaseInsensitive);
        if (wideA.isNull())
            return -QStringView(wideB).compare(ascii(a), Qt::CaseInsensitive);
        if (wideB.isNull())
            return QStringView(wideA).compare(ascii(b), Qt::CaseInsensitive);
        return QStringView(wideA).compare(QStringView(wideB), Qt::CaseInsensitive);
    }
    QLatin1StringView ascii(qsizetype row) const
    {
        const QByteArrayView title = m_items.title(row);
        return QLatin1StringView(title.data(), title.size());
    }

    const OpenedItems &m_items;
    std::vector<QString> m_wide; // null where the title is ASCII
};

} // namespace

ItemList::ItemList(OpenedItems items)
    : m_items(std::move(items))
    , m_order(size_t(m_items.size()))
{
    std::iota(m_order.begin(), m_order.end(), 0);
    const TitleOrder order(m_items);
    // By reference: the sort copies its comparison, and this one holds texts.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&order](qsizetype a, qsizetype b) { return order(a, b); });
}

const QList<WireColumn> &ItemList::columns() const
{
    return ItemColumn::columns();
}

qsizetype ItemList::rowCount() const
{
    return qsizetype(m_order.size());
}

bool ItemList::hasRowFrom(qsizetype row)
{
    while (row < rowCount() && !m_items.open(m_order[size_t(row)]))
        ++row;
    return row < rowCount();
}

bool ItemList::appendRow(QByteArray &out, qsizetype row)
{
    const qsizetype entry = m_order[size_t(row)];
    if (!m_items.open(entry))
        return false;
    const OpenedItems::Item &item = m_items.item(entry);
    out.append('[');
    JsonWriter::appendDateTime(out, item.entryDateMs);
    out.append(',');
    JsonWriter::appendUtf8String(out, m_items.title(entry));
    out.append(',');
    appendText(out, m_items, OpenedItems::LoginAccount);
    out.append(',');
    JsonWriter::appendDateTime(out, item.modifiedSecs * 1000);
    out.append(',');
    appendText(out, m_items, OpenedItems::WebUrl);
    out.append(',');
    appendText(out, m_items, OpenedItems::Note);
    out.append(',');
    appendPlainString(out, item.favourite ? ItemColumn::kFavouriteYes : ItemColumn::kFavouriteNo);
    out.append(',');
    appendPlainString(out, groupName(item.groupId));
    out.append(",\"");
    JsonWriter::appendInteger(out, item.groupId);
    out.append("\",");
    appendText(out, m_items, OpenedItems::LoginPass);
    out.append(',');
    JsonWriter::appendInteger(out, item.id);
    out.append(']');
    return true;
}
