/*
 * Loads the entries only after the password has matched; a wrong one gives a failure with a fixed
 * message, and the item list is not requested.
 */
#include "vaultexport.h"

#include "dm_database.h"
#include "vaultentries.h"

const char kWrongLoginPasswordMessage[] = "The login password is wrong.";

Fallible<QList<ExchangeEntry>> VaultExport::read(TdmDatabase &database, const QString &password)
{
    if (!database.PasswordMatches(password))
        return Fallible<QList<ExchangeEntry>>::failure(
            QString::fromLatin1(kWrongLoginPasswordMessage));
    return VaultEntries::read(database);
}
