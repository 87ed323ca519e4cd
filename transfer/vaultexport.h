#pragma once

#include "exchangeentry.h"
#include "fallible.h"

#include <QList>

class TdmDatabase;

// What an export writes, given only to the user who types the login
// password again: a file with every password in clear must not come from an
// unattended, unlocked window.
class VaultExport
{
public:
    // The logged-in user's entries once the server confirms the password.
    // Errors of the server and the transport pass to the caller.
    static Fallible<QList<ExchangeEntry>> read(TdmDatabase &database, const QString &password);
};

extern const char kWrongLoginPasswordMessage[];
