#include "itemstore.h"

#include "fieldrotator.h"
#include "itemtexts.h"
#include "rowcursor.h"
#include "sealingkey.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "writetransaction.h"

#include <QSqlQuery>

ItemStore::ItemStore(StatementRunner &sql, SealingKey &key)
    : m_sql(sql)
    , m_key(key)
{
}

QVariantList ItemStore::itemTextValues(const ItemFields &fields)
{
    return {fields.title, fields.loginAccount, fields.loginPass, fields.webUrl, fields.note};
}

// The item texts are the first five columns of every item query.
ItemFields ItemStore::readItemTexts(const QSqlQuery &query)
{
    ItemFields fields;
    fields.title = query.value(0).toString();
    fields.loginAccount = query.value(1).toString();
    fields.loginPass = query.value(2).toString();
    fields.webUrl = query.value(3).toString();
    fields.note = query.value(4).toString();
    return fields;
}

ItemFields ItemStore::sealTexts(int userId, int itemId, const ItemFields &fields) const
{
    const TextSealer &texts = m_key.sealer();
    const ItemTexts::Transform seal = [&texts](const FieldBinding &binding, const QString &plain,
                                               QString *) {
        return std::optional<QString>(texts.seal(binding, plain));
    };
    return *ItemTexts::apply(userId, itemId, fields, seal, nullptr);
}

void ItemStore::storeTexts(int itemId, const ItemFields &sealed)
{
    m_sql.run(QStringLiteral("UPDATE items SET title = ?, login_account = ?, login_pass = ?, "
                             "web_url = ?, note = ? WHERE id = ?"),
              itemTextValues(sealed) + QVariantList{itemId});
}

OpenedItems ItemStore::items(int userId)
{
    // The texts come first, in the order of OpenedItems::Text.
    const std::unique_ptr<RowCursor> rows = m_sql.readInPlace(
        QStringLiteral("SELECT title, login_account, login_pass, web_url, note, id, group_id, "
                       "entry_date, favourite, modified_at FROM items WHERE user_id = ? "
                       "ORDER BY id"),
        {userId});
    OpenedItems items(m_key.sealer(), userId);
    while (rows->next()) {
        items.add({int(rows->integer(5)), int(rows->integer(6)), rows->integer(8) != 0,
                   rows->integer(7), rows->integer(9)},
                  {rows->text(0), rows->text(1), rows->text(2), rows->text(3), rows->text(4)});
        // Rows from another process: the time the next takes to come opens
        // the texts of those read, which writing the list then finds open.
        while (!rows->rowAtHand() && items.openAhead()) {
        }
    }
    return items;
}

// The texts are sealed with the row's own id, so the row is made first and
// filled in the same transaction.
int ItemStore::addItem(int userId, const ItemFields &fields, qint64 now)
{
    WriteTransaction transaction(m_sql);
    m_key.requireUnchanged();
    QSqlQuery inserted =
        m_sql.run(QStringLiteral("INSERT INTO items (user_id, group_id, entry_date, "
                                 "favourite, modified_at) VALUES (?, ?, ?, ?, ?) "
                                 "RETURNING id"),
                  {userId, fields.groupId, fields.entryDate.toMSecsSinceEpoch(),
                   fields.favourite ? 1 : 0, now});
    if (!inserted.next())
        throw StoreError("insert of an entry returned no identifier");
    const int itemId = inserted.value(0).toInt();
    inserted.finish();
    storeTexts(itemId, sealTexts(userId, itemId, fields));
    transaction.commit();
    return itemId;
}

bool ItemStore::updateItem(int itemId, int userId, const ItemFields &fields, qint64 now)
{
    WriteTransaction transaction(m_sql);
    m_key.requireUnchanged();
    const ItemFields sealed = sealTexts(userId, itemId, fields);
    const bool updated =
        m_sql
            .run(QStringLiteral("UPDATE items SET title = ?, login_account = ?, login_pass = ?, "
                                "web_url = ?, note = ?, group_id = ?, entry_date = ?, "
                                "favourite = ?, modified_at = ? WHERE id = ? AND user_id = ?"),
                 itemTextValues(sealed) +
                     QVariantList{fields.groupId, fields.entryDate.toMSecsSinceEpoch(),
                                  fields.favourite ? 1 : 0, now, itemId, userId})
            .numRowsAffected() == 1;
    transaction.commit();
    return updated;
}

bool ItemStore::deleteItem(int itemId, int userId)
{
    return m_sql
               .run(QStringLiteral("DELETE FROM items WHERE id = ? AND user_id = ?"),
                    {itemId, userId})
               .numRowsAffected() == 1;
}

int ItemStore::rotateTexts(const FieldRotator &rotator)
{
    struct Row
    {
        int id;
        int userId;
        ItemFields stored;
    };
    QList<Row> rows;
    QSqlQuery query =
        m_sql.run(QStringLiteral("SELECT title, login_account, login_pass, web_url, note, "
                                 "id, user_id FROM items ORDER BY id"));
    while (query.next())
        rows.append({query.value(5).toInt(), query.value(6).toInt(), readItemTexts(query)});
    query.finish();
    const ItemTexts::Transform transform = [&rotator](const FieldBinding &binding,
                                                      const QString &stored, QString *reason) {
        return rotator.rotate(binding, stored, reason);
    };
    for (const Row &row : std::as_const(rows)) {
        QString reason;
        const std::optional<ItemFields> resealed =
            ItemTexts::apply(row.userId, row.id, row.stored, transform, &reason);
        if (!resealed)
            throw StoreError(reason.toStdString());
        storeTexts(row.id, *resealed);
    }
    return int(rows.size());
}
