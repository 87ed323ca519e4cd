/*
 * Turns item table rows into entries and entries into JSON. fromTable leaves the shared fields to
 * VaultEntries and adds the identifier and the raw favourite text from the same row.
 */
#include "vaultentry.h"

#include "groupnames.h"
#include "itemrow.h"
#include "vaultentries.h"

QString VaultEntry::groupName() const
{
    return GroupNames::displayName(groupId);
}

QJsonObject VaultEntry::toJson(bool withPassword) const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("login"), login},
        {QStringLiteral("url"), url},
        {QStringLiteral("note"), note},
        {QStringLiteral("group"), groupName()},
        {QStringLiteral("favourite"), favourite},
        {QStringLiteral("entryDate"), encodeDateTime(entryDate)},
    };
    // Left out rather than set empty, so a reader can tell a password not asked for from an empty
    // one.
    if (withPassword)
        object.insert(QStringLiteral("password"), password);
    return object;
}

QList<VaultEntry> VaultEntry::fromTable(const WireTable &table)
{
    const QList<ExchangeEntry> read = VaultEntries::fromItemRows(table);
    QList<VaultEntry> entries;
    entries.reserve(read.size());
    // Entries and rows are paired by index, which relies on fromItemRows giving one entry per row
    // in the table's order.
    for (qsizetype i = 0; i < read.size(); ++i) {
        VaultEntry entry;
        // Fills only the base part of the entry.
        static_cast<ExchangeEntry &>(entry) = read[i];
        entry.id = table.rows[i].at(ItemColumn::kItemId).toInt();
        entry.favouriteText = table.rows[i].at(ItemColumn::kFavourite).toString();
        entries.append(entry);
    }
    return entries;
}
