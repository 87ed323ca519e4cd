#include "itemlist.h"

#include "jsonwriter.h"

#include <algorithm>

namespace {

constexpr int kPersonal = 101;
constexpr int kWork = 102;

const char *groupNameJson(int groupId)
{
    switch (groupId) {
    case kPersonal:
        return "\"Personal\"";
    case kWork:
        return "\"Work\"";
    default:
        return "\"\"";
    }
}

} // namespace

ItemList::ItemList(QList<ItemRecord> items)
    : m_items(std::move(items))
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const ItemRecord &a, const ItemRecord &b) {
        return a.fields.title.compare(b.fields.title, Qt::CaseInsensitive) < 0;
    });
}

const QList<WireColumn> &ItemList::itemColumns()
{
    using K = ValueKind;
    static const QList<WireColumn> columns{
        {QStringLiteral("EntryDate"), K::DateTime}, {QStringLiteral("Title"), K::Text},
        {QStringLiteral("LoginAccount"), K::Text},  {QStringLiteral("Modified"), K::DateTime},
        {QStringLiteral("WebURL"), K::Text},        {QStringLiteral("Note"), K::Text},
        {QStringLiteral("Favourite"), K::Text},     {QStringLiteral("GroupName"), K::Text},
        {QStringLiteral("GroupID"), K::Text},       {QStringLiteral("LoginPass"), K::Text},
        {QStringLiteral("ItemID"), K::Integer}};
    return columns;
}

const QList<WireColumn> &ItemList::columns() const
{
    return itemColumns();
}

qsizetype ItemList::rowCount() const
{
    return m_items.size();
}

void ItemList::appendRow(QByteArray &out, qsizetype row) const
{
    const ItemRecord &item = m_items[row];
    const ItemFields &fields = item.fields;
    out.append('[');
    JsonWriter::appendDateTime(out, fields.entryDate);
    out.append(',');
    JsonWriter::appendString(out, fields.title);
    out.append(',');
    JsonWriter::appendString(out, fields.loginAccount);
    out.append(',');
    JsonWriter::appendDateTime(out, item.modified);
    out.append(',');
    JsonWriter::appendString(out, fields.webUrl);
    out.append(',');
    JsonWriter::appendString(out, fields.note);
    out.append(fields.favourite ? ",\"Yes\"," : ",\"No\",");
    out.append(groupNameJson(fields.groupId));
    out.append(",\"");
    JsonWriter::appendInteger(out, fields.groupId);
    out.append("\",");
    JsonWriter::appendString(out, fields.loginPass);
    out.append(',');
    JsonWriter::appendInteger(out, item.id);
    out.append(']');
}
