#pragma once

#include "fieldbinding.h"
#include "vaultrecords.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

// The five texts of an entry row (title, login name, scrambled password, web
// address, note), each bound to its owner, its row and its column name. One
// transform (seal, open or re-seal) is applied to all of them at once.
class ItemTexts
{
public:
    // Gives the new form of one text, or nothing with *error set.
    using Transform =
        std::function<std::optional<QString>(const FieldBinding &, const QString &, QString *)>;

    // The fields with every text transformed, or nothing at the first text
    // that fails; the other fields are copied unchanged.
    static std::optional<ItemFields> apply(qint64 userId, qint64 itemId, const ItemFields &fields,
                                           const Transform &transform, QString *error);
    // The column of text `index` (0 to 4, in the order above), which is also
    // the field named in its binding.
    static const QString &columnName(int index);
    // The bindings of the five texts of the user's entry `itemId`, in the
    // order above: a list makes them once and moves them from row to row.
    using Bindings = std::array<FieldBinding, 5>;
    static Bindings bindings(qint64 userId, qint64 itemId);
};
