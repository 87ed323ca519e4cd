#include "vaultentry.h"

#include "groupnames.h"
#include "itemrow.h"
#include "unit_encryption.h"

QString VaultEntry::groupName() const
{
    return GroupNames::displayName(groupId);
}

bool VaultEntry::favourite() const
{
    return favouriteText == QLatin1StringView(ItemColumn::kFavouriteYes);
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
        {QStringLiteral("favourite"), favourite()},
        {QStringLiteral("entryDate"), encodeDateTime(entryDate)},
    };
    if (withPassword)
        object.insert(QStringLiteral("password"), password);
    return object;
}

QList<VaultEntry> VaultEntry::fromTable(const WireTable &table)
{
    QList<VaultEntry> entries;
    for (const QVariantList &row : table.rows) {
        if (row.size() < ItemColumn::kCount)
            continue;
        VaultEntry entry;
        entry.id = row[ItemColumn::kItemId].toInt();
        entry.entryDate = row[ItemColumn::kEntryDate].toDateTime();
        entry.groupId = row[ItemColumn::kGroupId].toString().toInt();
        entry.title = row[ItemColumn::kTitle].toString();
        entry.login = row[ItemColumn::kLoginName].toString();
        entry.password = DecryptText(row[ItemColumn::kPassword].toString());
        entry.url = row[ItemColumn::kWebAddress].toString();
        entry.note = row[ItemColumn::kNote].toString();
        entry.favouriteText = row[ItemColumn::kFavourite].toString();
        entries.append(entry);
    }
    return entries;
}
