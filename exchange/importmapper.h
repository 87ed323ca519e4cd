#pragma once

#include "csvdocument.h"
#include "csvformat.h"
#include "exchangeentry.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

// One row of a file as an entry, or why it is not one.
struct ImportRecord
{
    int row = 0; // 1 for the first row after the header
    ExchangeEntry entry;
    // Why the row is no entry at all (a card or note in a Bitwarden file).
    QString notImported;
    // What the user should know of the row: values the entry has no place for.
    QStringList remarks;
};

// Turns a file's rows into entries by a column mapping. A row without a date
// gets now; a file without a title column takes the web address's host.
class ImportMapper
{
public:
    static QList<ImportRecord> map(const CsvDocument &document, const ColumnMapping &mapping,
                                   const QDateTime &now);

private:
    static ImportRecord mapRow(const QStringList &row, const QStringList &header,
                               const ColumnMapping &mapping, const QDateTime &now);
};
