/*
 * Converts item rows into exchange entries and exchange entries into items to send. Passwords are
 * decrypted in fromItemRows and encrypted in newItem, so an ExchangeEntry holds them in clear.
 */
#include "vaultentries.h"

#include "dm_database.h"
#include "itemrow.h"
#include "unit_encryption.h"

QList<ExchangeEntry> VaultEntries::read(TdmDatabase &database)
{
    return fromItemRows(database.LoadItemList());
}

QList<ExchangeEntry> VaultEntries::fromItemRows(const WireTable &table)
{
    QList<ExchangeEntry> entries;
    entries.reserve(table.rows.size());
    for (const QVariantList &row : table.rows) {
        // The values are matched to the fields of ExchangeEntry by position, so a field added or
        // moved there must be followed here. Each row must have all the columns named, as at()
        // does not accept an index out of range.
        entries.append({row.at(ItemColumn::kEntryDate).toDateTime().toLocalTime(),
                        row.at(ItemColumn::kGroupId).toInt(), row.at(ItemColumn::kTitle).toString(),
                        row.at(ItemColumn::kLoginName).toString(),
                        DecryptText(row.at(ItemColumn::kPassword).toString()),
                        row.at(ItemColumn::kWebAddress).toString(),
                        row.at(ItemColumn::kNote).toString(),
                        row.at(ItemColumn::kFavourite).toString() ==
                            QLatin1StringView(ItemColumn::kFavouriteYes)});
    }
    return entries;
}

ItemSave VaultEntries::newItem(const ExchangeEntry &entry)
{
    // Also filled by position, in the order of ItemSave's fields.
    return {0,         entry.groupId, entry.title,     entry.login,    EncryptText(entry.password),
            entry.url, entry.note,    entry.entryDate, entry.favourite};
}
