/*
 * Turns each CSV row into an ImportRecord, with the column mapping saying which cell feeds which
 * field. Cells are read through cell(), which tolerates missing columns, and then cleaned up by
 * the small helpers for groups, favourites, dates and titles. Nothing here fails: what cannot be
 * used becomes a default, a remark or a notImported text, which ImportPreview acts on later.
 */
#include "importmapper.h"

#include "groupnames.h"

#include <QUrl>

namespace {

const QString kLoginKind = QStringLiteral("login");

// A negative column means the mapping has none; that and a row shorter than the header both give
// an empty text.
QString cell(const QStringList &row, int column)
{
    return column >= 0 && column < row.size() ? row.at(column) : QString();
}

// Group paths ("Root/Work") name the group last.
QString groupName(const QString &path)
{
    // Section -1 is what follows the last slash; a name without a slash is taken whole.
    return path.section(u'/', -1).trimmed();
}

bool isFavourite(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *yes : {"1", "true", "yes", "y"})
        if (t.compare(QLatin1StringView(yes), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ASCII digits only: other scripts' digits are digits to QChar, but no count
// of seconds toLongLong() reads.
bool isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// ISO 8601 (with or without a zone), or a count since 1970: ten digits of
// seconds, twelve or more of milliseconds (Firefox). Other runs of digits
// ("20230115") are no date.
QDateTime parseDate(const QString &text)
{
    const QString t = text.trimmed();
    if (!isAllDigits(t))
        return QDateTime::fromString(t, Qt::ISODateWithMs);
    // "1673740800" has ten digits and gives 2023-01-15 00:00 UTC.
    if (t.size() == 10)
        return QDateTime::fromSecsSinceEpoch(t.toLongLong());
    // Eleven digits match neither form and give no date; fifteen can pass the year 9999, which
    // storableDate() then drops.
    if (t.size() >= 12 && t.size() <= 15)
        return QDateTime::fromMSecsSinceEpoch(t.toLongLong());
    return {};
}

// The protocol carries four-digit years only, in UTC and in local time.
QDateTime storableDate(const QDateTime &date)
{
    // Both forms are checked because the zone shift can cross a year's end: 9999-12-31 23:30 UTC
    // is already in the year 10000 one hour to the east.
    const auto fits = [](const QDateTime &d) {
        return d.date().year() >= 1 && d.date().year() <= 9999;
    };
    return date.isValid() && fits(date.toUTC()) && fits(date.toLocalTime()) ? date : QDateTime();
}

QString titleFromAddress(const QString &url)
{
    // fromUserInput() supplies a missing scheme, so "example.com/login" still gives "example.com".
    const QString host = QUrl::fromUserInput(url).host();
    return host.isEmpty() ? url : host;
}

} // namespace

QList<ImportRecord> ImportMapper::map(const CsvDocument &document, const ColumnMapping &mapping,
                                      const QDateTime &now)
{
    QList<ImportRecord> records;
    records.reserve(document.rows.size());
    int number = 0;
    for (const QStringList &row : document.rows) {
        ImportRecord record = mapRow(row, document.header, mapping, now);
        // Rows that will not be imported are counted too, so the number stays the row's place in
        // the file.
        record.row = ++number;
        records.append(record);
    }
    return records;
}

ImportRecord ImportMapper::mapRow(const QStringList &row, const QStringList &header,
                                  const ColumnMapping &mapping, const QDateTime &now)
{
    ImportRecord record;
    if (mapping.kind >= 0) {
        // Without a kind column every row counts as a login. A row of another kind is still filled
        // in below; notImported alone marks it.
        const QString kind = cell(row, mapping.kind).trimmed();
        if (kind.compare(kLoginKind, Qt::CaseInsensitive) != 0)
            record.notImported =
                QStringLiteral("Not imported: a \"%1\" item, not a login.").arg(kind);
    }
    ExchangeEntry &entry = record.entry;
    entry.login = cell(row, mapping.login);
    entry.password = cell(row, mapping.password);
    entry.url = cell(row, mapping.url);
    entry.note = cell(row, mapping.note);
    // The column decides, not the cell: an empty cell in a mapped title column stays an empty
    // title.
    entry.title = mapping.title >= 0 ? cell(row, mapping.title) : titleFromAddress(entry.url);
    entry.groupId = GroupNames::idForName(groupName(cell(row, mapping.group)));
    entry.favourite = isFavourite(cell(row, mapping.favourite));

    const QString dateText = cell(row, mapping.entryDate);
    const QDateTime date = storableDate(parseDate(dateText));
    // A missing date and an unreadable one both become now, but only the unreadable one, such as
    // "20230115", earns a remark.
    entry.entryDate = date.isValid() ? date.toLocalTime() : now;
    if (!date.isValid() && !dateText.trimmed().isEmpty())
        record.remarks.append(
            QStringLiteral("The date \"%1\" is not understood; the entry is dated now.")
                .arg(dateText));

    for (const int column : mapping.notKept)
        if (!cell(row, column).isEmpty())
            record.remarks.append(QStringLiteral("Not kept: %1.").arg(header.value(column)));
    return record;
}
