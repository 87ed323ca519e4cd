#pragma once

#include "exchangeentry.h"
#include "wirevalue.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One entry of the list as this program shows it: the password unscrambled,
// the favourite read as the entry dialog reads it ("Yes" exactly).
struct VaultEntry : ExchangeEntry
{
    int id = 0;
    QString favouriteText; // as the list has it, for the window's favourites filter

    // "Personal", "Work" or "All", as the entry dialog names the group.
    QString groupName() const;
    // The shape documented in docs/cli.md; the password only when asked for.
    QJsonObject toJson(bool withPassword) const;

    // The rows of a piGetList table, each cell taken by its position.
    static QList<VaultEntry> fromTable(const WireTable &table);
};
