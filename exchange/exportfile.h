#pragma once

#include "exchangeentry.h"

#include <QList>
#include <QString>
#include <optional>

// The kinds of file an export writes.
enum class ExportFormat { KeldronaCsv, BitwardenCsv, Encrypted };

// An export written whole: the layout's bytes, sealed with the passphrase
// for an encrypted file, written by PrivateFile (0600, atomically).
class ExportFile
{
public:
    // Nothing on success, else the message for the user. The passphrase is
    // used for an encrypted file only, which is refused without one: sealed
    // with an empty passphrase it would be as open as a plain export, without
    // the plain export's warning.
    static std::optional<QString> write(const QString &path, ExportFormat format,
                                        const QList<ExchangeEntry> &entries,
                                        const QString &passphrase = {});
};

extern const char kNoPassphraseMessage[];
