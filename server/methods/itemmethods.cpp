#include "itemmethods.h"

#include "inputlimits.h"
#include "methoderror.h"
#include "sessionregistry.h"
#include "vaultstore.h"

#include <QDateTime>
#include <algorithm>

namespace {

constexpr int kNoGroup = 100;
constexpr int kPersonal = 101;
constexpr int kWork = 102;

QString groupName(int groupId)
{
    switch (groupId) {
    case kPersonal:
        return QStringLiteral("Personal");
    case kWork:
        return QStringLiteral("Work");
    default:
        return QString();
    }
}

} // namespace

ItemMethods::ItemMethods(const ServerServices &services)
    : m_services(services)
{
}

QList<WireColumn> ItemMethods::itemColumns()
{
    using K = ValueKind;
    return {{QStringLiteral("EntryDate"), K::DateTime}, {QStringLiteral("Title"), K::Text},
            {QStringLiteral("LoginAccount"), K::Text},  {QStringLiteral("Modified"), K::DateTime},
            {QStringLiteral("WebURL"), K::Text},        {QStringLiteral("Note"), K::Text},
            {QStringLiteral("Favourite"), K::Text},     {QStringLiteral("GroupName"), K::Text},
            {QStringLiteral("GroupID"), K::Text},       {QStringLiteral("LoginPass"), K::Text},
            {QStringLiteral("ItemID"), K::Integer}};
}

QVariantList ItemMethods::itemRow(const ItemRecord &item)
{
    const ItemFields &fields = item.fields;
    return {fields.entryDate,
            fields.title,
            fields.loginAccount,
            item.modified,
            fields.webUrl,
            fields.note,
            fields.favourite ? QStringLiteral("Yes") : QStringLiteral("No"),
            groupName(fields.groupId),
            QString::number(fields.groupId),
            fields.loginPass,
            item.id};
}

int ItemMethods::sessionUser(const MethodCall &call) const
{
    const int userId = call.integer("UserID");
    m_services.sessions.require(call.session, userId, QDateTime::currentSecsSinceEpoch());
    return userId;
}

ItemFields ItemMethods::fieldsOf(const MethodCall &call)
{
    const int groupId = call.integer("GroupID");
    if (groupId != kNoGroup && groupId != kPersonal && groupId != kWork)
        throw MethodError{QStringLiteral("GroupID must be 100, 101 or 102")};
    for (const char *name : {"Title", "LoginAccount", "LoginPass"})
        InputLimits::check(call, name, InputLimits::kItemText);
    InputLimits::check(call, "WebURL", InputLimits::kWebUrl);
    InputLimits::check(call, "Note", InputLimits::kNote);
    ItemFields fields;
    fields.groupId = groupId;
    fields.title = call.text("Title");
    fields.loginAccount = call.text("LoginAccount");
    fields.loginPass = call.text("LoginPass");
    fields.webUrl = call.text("WebURL");
    fields.note = call.text("Note");
    fields.entryDate = call.dateTime("EntryDate");
    fields.favourite = call.boolean("Favourite");
    return fields;
}

void ItemMethods::list(MethodCall &call)
{
    const int userId = sessionUser(call);
    QList<ItemRecord> items = m_services.store.items(userId);
    std::stable_sort(items.begin(), items.end(), [](const ItemRecord &a, const ItemRecord &b) {
        return a.fields.title.compare(b.fields.title, Qt::CaseInsensitive) < 0;
    });
    WireTable table{itemColumns(), {}};
    table.rows.reserve(items.size());
    for (const ItemRecord &item : std::as_const(items))
        table.rows.append(itemRow(item));
    call.setResult(QVariant::fromValue(table));
}

void ItemMethods::create(MethodCall &call)
{
    const int userId = sessionUser(call);
    const ItemFields fields = fieldsOf(call);
    call.set("ItemID",
             m_services.store.addItem(userId, fields, QDateTime::currentSecsSinceEpoch()));
    call.setResult(true);
}

void ItemMethods::edit(MethodCall &call)
{
    const int userId = sessionUser(call);
    const ItemFields fields = fieldsOf(call);
    call.setResult(m_services.store.updateItem(call.integer("ItemID"), userId, fields,
                                               QDateTime::currentSecsSinceEpoch()));
}

void ItemMethods::remove(MethodCall &call)
{
    const int userId = sessionUser(call);
    call.setResult(m_services.store.deleteItem(call.integer("ItemID"), userId));
}
