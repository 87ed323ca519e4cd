#pragma once

#include <QString>

// Who is logged in. Empty (0, false, "") when nobody is.
struct TUserLogin
{
    qint32 UserID = 0;
    bool UserActive = false;
    bool LoggedIn = false;
    bool Verified = false;
    QString FirstName;
    QString LastName;
    QString Email;
    QString Phone;
    QString Mobile; // nothing fills it; kept for the record's shape

    friend bool operator==(const TUserLogin &, const TUserLogin &) = default;
};
