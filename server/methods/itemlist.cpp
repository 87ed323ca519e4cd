/*
 * Sorts a user's entries by title once, then writes each as a JSON array on demand. The
 * constructor orders a list of entry indexes, not the entries, and compares titles alone;
 * hasRowFrom and appendRow go through that list and open an entry's other texts only then. As an
 * entry may fail to open, a row number is a place in the order, not a count of rows written. The
 * cells must stay in step with the columns that ItemColumn declares.
 */
#include "itemlist.h"

#include "itemgroup.h"
#include "itemrow.h"
#include "jsonwriter.h"

#include <QHash>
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
    // Plain char may be signed: without the cast a byte such as 0xC3 would be negative and pass as
    // ASCII.
    return std::all_of(text.begin(), text.end(), [](char byte) { return uchar(byte) < 0x80; });
}

// Titles in the order of QString::compare ignoring case, without a QString
// for those in plain ASCII (most of them).
class TitleOrder
{
public:
    explicit TitleOrder(const OpenedItems &items)
        : m_items(items)
        , m_isWide(size_t(items.size()))
    {
        for (qsizetype row = 0; row < items.size(); ++row) {
            const QByteArrayView title = items.title(row);
            if (!isAscii(title)) {
                m_isWide[size_t(row)] = true;
                m_wide.insert(row, QString::fromUtf8(title));
            }
        }
    }

    bool operator()(qsizetype a, qsizetype b) const { return compare(a, b) < 0; }

private:
    int compare(qsizetype a, qsizetype b) const
    {
        const bool isWideA = m_isWide[size_t(a)];
        const bool isWideB = m_isWide[size_t(b)];
        if (!isWideA && !isWideB)
            return ascii(a).compare(ascii(b), Qt::CaseInsensitive);
        // The wide title has to be the left operand here, so the sign is turned round. For "Zebra"
        // against "Émile", comparing "Émile" with "Zebra" is positive, and the negated result puts
        // "Zebra" first.
        if (!isWideA)
            return -QStringView(m_wide[b]).compare(ascii(a), Qt::CaseInsensitive);
        if (!isWideB)
            return QStringView(m_wide[a]).compare(ascii(b), Qt::CaseInsensitive);
        return QStringView(m_wide[a]).compare(QStringView(m_wide[b]), Qt::CaseInsensitive);
    }
    QLatin1StringView ascii(qsizetype row) const
    {
        const QByteArrayView title = m_items.title(row);
        return QLatin1StringView(title.data(), title.size());
    }

    const OpenedItems &m_items;
    // The titles not in ASCII, converted; few, and a row's QString would be
    // fresh memory for every list.
    std::vector<bool> m_isWide;
    QHash<qsizetype, QString> m_wide;
};

} // namespace

// The size comes from m_items, as the parameter has been moved from by then; this relies on
// m_items being declared before m_order.
ItemList::ItemList(OpenedItems items)
    : m_items(std::move(items))
    , m_order(size_t(m_items.size()))
{
    // Starts in identifier order, which the stable sort keeps among equal titles: "bank", "Apple",
    // "Bank" give the order 1, 0, 2.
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
    // Opened before the first byte is appended, so that a row left out leaves no half-written
    // array behind.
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
    // The group identifier goes out as a JSON string, 100 as "100", while the item identifier
    // below is a bare number.
    out.append(",\"");
    JsonWriter::appendInteger(out, item.groupId);
    out.append("\",");
    appendText(out, m_items, OpenedItems::LoginPass);
    out.append(',');
    JsonWriter::appendInteger(out, item.id);
    out.append(']');
    return true;
}
