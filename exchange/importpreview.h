#pragma once

#include "exchangeentry.h"
#include "importmapper.h"

#include <QHash>
#include <QList>

// One row of an import as the user sees it before anything is stored.
struct PreviewRow
{
    enum class Status {
        Ready,       // stored when confirmed
        Duplicate,   // equal to an entry already there; skipped unless chosen
        Refused,     // breaks an entry rule; never stored
        NotImported, // no entry at all
    };

    int row = 0;
    ExchangeEntry entry;
    Status status = Status::Ready;
    // Why the row is refused, skipped or not imported; empty when ready.
    QString reason;
    QStringList remarks;
    // Whether confirming stores the row; only ready and duplicate rows can be.
    bool selected = false;
};

// Sets each imported row beside the rules and the entries already in the
// vault. Entries are equal when title, login, address and password are;
// a row equal to an earlier row of the same file counts as a duplicate too.
class ImportPreview
{
public:
    static QList<PreviewRow> build(const QList<ImportRecord> &records,
                                   const QList<ExchangeEntry> &existing);

private:
    static PreviewRow judge(const ImportRecord &record, const QHash<QString, int> &seen);
};
