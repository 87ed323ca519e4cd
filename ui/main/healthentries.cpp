/*
 * Turns the rows of the item list, from row 0 and in their order, into the entries that the health
 * report analyses, with the passwords decrypted.
 */
#include "healthentries.h"

#include "itemlistmodel.h"
#include "itemrow.h"
#include "unit_encryption.h"

QList<HealthEntry> HealthEntriesOf(const ItemListModel &items)
{
    QList<HealthEntry> entries;
    const int rows = items.rowCount();
    entries.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        // An unreadable identifier becomes 0 and an unreadable date a null one, so such a cell
        // does not stop the report.
        entries.append({items.integerAt(row, ItemColumn::kItemId).value_or(0),
                        items.cellText(row, ItemColumn::kTitle),
                        items.cellText(row, ItemColumn::kLoginName),
                        DecryptText(items.cellText(row, ItemColumn::kPassword)),
                        items.cellText(row, ItemColumn::kWebAddress),
                        items.dateTimeAt(row, ItemColumn::kModified).value_or(QDateTime())});
    }
    return entries;
}
