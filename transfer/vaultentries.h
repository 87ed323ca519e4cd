#pragma once

#include "exchangeentry.h"
#include "itemsave.h"
#include "wirevalue.h"

#include <QList>

class TdmDatabase;

// The vault's entries as exchange files hold them, and back: passwords
// unscrambled on the way out, scrambled on the way in.
class VaultEntries
{
public:
    // The logged-in user's entries, read through the item list. Errors of the
    // server and the transport pass to the caller.
    static QList<ExchangeEntry> read(TdmDatabase &database);
    static QList<ExchangeEntry> fromItemRows(const WireTable &table);
    // A new entry as it goes to the server.
    static ItemSave newItem(const ExchangeEntry &entry);
};
