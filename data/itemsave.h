#pragma once

#include <QDateTime>
#include <QString>

// One entry as it goes to the server, its password already scrambled. A new
// entry's identifier is the one the server gives it once saved.
struct ItemSave
{
    int itemId = 0;
    int groupId = 0;
    QString title;
    QString loginAccount;
    QString scrambledPassword;
    QString webUrl;
    QString note;
    QDateTime entryDate;
    bool favourite = false;
};
