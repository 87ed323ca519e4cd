#include "itemlist.h"

#include "itemgroup.h"
#include "itemrow.h"
#include "jsonwriter.h"

#include <algorithm>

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

} // namespace

ItemList::ItemList(QList<ItemRecord> items)
    : m_items(std::move(items))
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const ItemRecord &a, const ItemRecord &b) {
        return a.fields.title.compare(b.fields.title, Qt::CaseInsensitive) < 0;
    });
}

const QList<WireColumn> &ItemList::columns() const
{
    return ItemColumn::columns();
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
    out.append(',');
    appendPlainString(out, fields.favourite ? ItemColumn::kFavouriteYes : ItemColumn::kFavouriteNo);
    out.append(',');
    appendPlainString(out, groupName(fields.groupId));
    out.append(",\"");
    JsonWriter::appendInteger(out, fields.groupId);
    out.append("\",");
    JsonWriter::appendString(out, fields.loginPass);
    out.append(',');
    JsonWriter::appendInteger(out, item.id);
    out.append(']');
}
