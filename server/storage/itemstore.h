#pragma once

#include "openeditems.h"
#include "vaultrecords.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

class FieldRotator;
class QSqlQuery;
class SealingKey;
class StatementRunner;

// The password entries, their five texts sealed with the vault key, each
// bound to its owner, its row and its column (ItemTexts).
class ItemStore
{
public:
    ItemStore(StatementRunner &sql, SealingKey &key);

    // The user's entries in the order they were made, their titles opened
    // and their other texts opened as they are asked for. An entry whose
    // texts do not open (wrong key, or values moved from another row) is
    // logged and left out; its stored form is never passed on.
    OpenedItems items(int userId);
    int addItem(int userId, const ItemFields &fields, qint64 now);
    bool updateItem(int itemId, int userId, const ItemFields &fields, qint64 now);
    bool deleteItem(int itemId, int userId);
    // Inside a write transaction: re-seals every entry's texts under the
    // rotator's new key. The number of entries; throws StoreError when a
    // text does not open.
    int rotateTexts(const FieldRotator &rotator);

private:
    static QVariantList itemTextValues(const ItemFields &fields);
    static ItemFields readItemTexts(const QSqlQuery &query);
    ItemFields sealTexts(int userId, int itemId, const ItemFields &fields) const;
    void storeTexts(int itemId, const ItemFields &sealed);

    StatementRunner &m_sql;
    SealingKey &m_key;
};
