#pragma once

#include "itemgroup.h"

#include <QDateTime>
#include <QString>

// One entry as it leaves or enters the vault through a file: the password in
// plain text, the group as its code (100, 101, 102).
struct ExchangeEntry
{
    QDateTime entryDate;
    int groupId = ItemGroup::kAll;
    QString title;
    QString login;
    QString password;
    QString url;
    QString note;
    bool favourite = false;

    friend bool operator==(const ExchangeEntry &, const ExchangeEntry &) = default;
};
