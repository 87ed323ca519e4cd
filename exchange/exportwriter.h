#pragma once

#include "csvformat.h"
#include "exchangeentry.h"

#include <QByteArray>
#include <QList>

// Writes entries as a CSV file other programs read: our own layout (every
// field, read back exactly by our import) or Bitwarden's (no dates).
// Passwords are in plain text.
class ExportWriter
{
public:
    static QByteArray keldronaCsv(const QList<ExchangeEntry> &entries);
    static QByteArray bitwardenCsv(const QList<ExchangeEntry> &entries);
};
