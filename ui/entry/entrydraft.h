#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What an entry dialog held, unsaved, when the vault locked: kept in memory
// only, to open the dialog again as it was once the same user is back.
struct EntryDraft
{
    bool newEntry = false;
    int itemId = 0;
    QDateTime entryDate;
    QString group;
    QString title;
    QString loginName;
    QString password; // as typed, not scrambled
    QString webAddress;
    QString note; // as it would be sent
    bool noteEdited = false;
    QString originalNote;
    bool favourite = false;
    // The fields as the dialog was prepared, so that it still counts as changed.
    QStringList preparedValues;
};
