/*
 * Builds a CsvDocument from the entries, one row each, and has CsvWriter turn it into bytes. Cells
 * are placed by position alone, so their order here must match the header CsvFormats gives for the
 * same layout.
 */
#include "exportwriter.h"

#include "csvwriter.h"
#include "groupnames.h"
#include "itemrow.h"

QByteArray ExportWriter::keldronaCsv(const QList<ExchangeEntry> &entries)
{
    CsvDocument document{CsvFormats::header(CsvFormat::Keldrona), {}};
    document.rows.reserve(entries.size());
    // The date goes out as ISO text with milliseconds, a form the import mapper's parseDate()
    // reads.
    for (const ExchangeEntry &e : entries)
        document.rows.append(
            {e.title, e.login, e.password, e.url, e.note, GroupNames::nameForId(e.groupId),
             QLatin1StringView(e.favourite ? ItemColumn::kFavouriteYes : ItemColumn::kFavouriteNo),
             e.entryDate.toString(Qt::ISODateWithMs)});
    return CsvWriter::write(document);
}

QByteArray ExportWriter::bitwardenCsv(const QList<ExchangeEntry> &entries)
{
    CsvDocument document{CsvFormats::header(CsvFormat::Bitwarden), {}};
    document.rows.reserve(entries.size());
    // The "login" cell is the kind ImportMapper accepts; no favourite is an empty cell, not "0".
    for (const ExchangeEntry &e : entries)
        document.rows.append({GroupNames::nameForId(e.groupId),
                              e.favourite ? QStringLiteral("1") : QString(),
                              QStringLiteral("login"), e.title, e.note, QString(),
                              QStringLiteral("0"), e.url, e.login, e.password, QString()});
    return CsvWriter::write(document);
}
