#pragma once

#include "wirevalue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// One entry of the list as this program shows it: the password unscrambled.
struct VaultEntry
{
    int id = 0;
    QDateTime entryDate;
    int groupId = 0;
    QString title;
    QString login;
    QString password;
    QString url;
    QString note;
    QString favouriteText; // as the list has it ("Yes" for a favourite)

    // "Personal", "Work" or "All", as the entry dialog names the group.
    QString groupName() const;
    // As the entry dialog reads it: "Yes" exactly.
    bool favourite() const;
    // The shape documented in docs/cli.md; the password only when asked for.
    QJsonObject toJson(bool withPassword) const;

    // The rows of a piGetList table, each cell taken by its position.
    static QList<VaultEntry> fromTable(const WireTable &table);
};
