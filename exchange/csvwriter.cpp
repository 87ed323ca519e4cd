/*
 * Joins the header and rows into one string, deciding for each field whether it needs quotes, and
 * encodes the whole as UTF-8 at the end.
 */
#include "csvwriter.h"

namespace {

bool needsQuotes(const QString &field)
{
    // front and back below need a character to look at.
    if (field.isEmpty())
        return false;
    for (const QChar c : field)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    // A leading U+FEFF would be read as a byte order mark at the file's start.
    return field.front().isSpace() || field.back().isSpace() || field.front() == QChar(0xFEFF);
}

} // namespace

QByteArray CsvWriter::write(const CsvDocument &document)
{
    QString out;
    appendRecord(out, document.header);
    // Widths are not compared with the header's here; CsvReader refuses a row that differs.
    for (const QStringList &row : document.rows)
        appendRecord(out, row);
    return out.toUtf8();
}

void CsvWriter::appendRecord(QString &out, const QStringList &record)
{
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            out.append(u',');
        appendField(out, record.at(i));
    }
    out.append(QLatin1StringView("\r\n"));
}

void CsvWriter::appendField(QString &out, const QString &field)
{
    if (!needsQuotes(field)) {
        out.append(field);
        return;
    }
    out.append(u'"');
    for (const QChar c : field) {
        // A quote is doubled: a"b is written as "a""b".
        if (c == u'"')
            out.append(u'"');
        out.append(c);
    }
    out.append(u'"');
}
