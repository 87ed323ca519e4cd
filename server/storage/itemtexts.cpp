/*
 * Walks one fixed table that pairs each column name with the ItemFields member holding its text.
 * Transforming an entry, naming a column and making the bindings all go by its order, so index i
 * means the same text in all three.
 */
#include "itemtexts.h"

#include <array>

namespace {

struct TextColumn
{
    const char *name; // the column, which is also the field named in the binding
    QString ItemFields::*member;
};

constexpr std::array<TextColumn, 5> kTextColumns{{
    {"title", &ItemFields::title},
    {"login_account", &ItemFields::loginAccount},
    {"login_pass", &ItemFields::loginPass},
    {"web_url", &ItemFields::webUrl},
    {"note", &ItemFields::note},
}};

} // namespace

std::optional<ItemFields> ItemTexts::apply(qint64 userId, qint64 itemId, const ItemFields &fields,
                                           const Transform &transform, QString *error)
{
    // Working on a copy leaves the caller's fields as they were when a later text fails: the texts
    // already changed go with the copy.
    ItemFields result = fields;
    const Bindings bound = bindings(userId, itemId);
    for (size_t i = 0; i < kTextColumns.size(); ++i) {
        const TextColumn &column = kTextColumns[i];
        std::optional<QString> changed = transform(bound[i], fields.*column.member, error);
        if (!changed)
            return std::nullopt;
        result.*column.member = std::move(*changed);
    }
    return result;
}

const QString &ItemTexts::columnName(int index)
{
    // Built once, on the first call, so the returned reference stays valid for later callers. The
    // index is not checked.
    static const std::array<QString, kTextColumns.size()> names = [] {
        std::array<QString, kTextColumns.size()> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = QString::fromLatin1(kTextColumns[i].name);
        return made;
    }();
    return names[size_t(index)];
}

ItemTexts::Bindings ItemTexts::bindings(qint64 userId, qint64 itemId)
{
    Bindings made;
    for (size_t i = 0; i < made.size(); ++i)
        made[i] = {userId, itemId, columnName(int(i))};
    return made;
}
