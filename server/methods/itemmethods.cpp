/*
 * Each method first settles which user is calling through sessionUser, then reads its other
 * parameters and hands the work to the item store. Refusals travel as exceptions, so a method that
 * reaches the store has passed its checks. Create and edit share fieldsOf, which keeps their
 * limits the same.
 */
#include "itemmethods.h"

#include "inputlimits.h"
#include "itemgroup.h"
#include "itemlist.h"
#include "itemstore.h"
#include "methoderror.h"
#include "sessionregistry.h"

#include <QDateTime>

ItemMethods::ItemMethods(const ServerServices &services)
    : m_services(services)
{
}

int ItemMethods::sessionUser(const MethodCall &call) const
{
    const int userId = call.integer("UserID");
    m_services.sessions.require(call.session, userId, QDateTime::currentSecsSinceEpoch());
    return userId;
}

// Throws at the first parameter that breaks a rule, before any field is filled, so a refused call
// changes nothing in the store.
ItemFields ItemMethods::fieldsOf(const MethodCall &call)
{
    const int groupId = call.integer("GroupID");
    if (!ItemGroup::isKnown(groupId))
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
    // The pointer is converted to SharedReplyTable first, because a QVariant is looked up by its
    // exact type and a shared_ptr to ItemList would be a different one.
    call.setResult(QVariant::fromValue(
        SharedReplyTable(std::make_shared<ItemList>(m_services.items.items(userId)))));
}

void ItemMethods::create(MethodCall &call)
{
    const int userId = sessionUser(call);
    const ItemFields fields = fieldsOf(call);
    call.set("ItemID",
             m_services.items.addItem(userId, fields, QDateTime::currentSecsSinceEpoch()));
    call.setResult(true);
}

void ItemMethods::edit(MethodCall &call)
{
    const int userId = sessionUser(call);
    const ItemFields fields = fieldsOf(call);
    // The user goes along with the item identifier, and the store's answer becomes the result,
    // whereas create answers true once addItem returns.
    call.setResult(m_services.items.updateItem(call.integer("ItemID"), userId, fields,
                                               QDateTime::currentSecsSinceEpoch()));
}

void ItemMethods::remove(MethodCall &call)
{
    const int userId = sessionUser(call);
    call.setResult(m_services.items.deleteItem(call.integer("ItemID"), userId));
}
