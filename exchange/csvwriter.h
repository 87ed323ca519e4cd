#pragma once

#include "csvdocument.h"

#include <QByteArray>

// Writes CSV as RFC 4180 has it: UTF-8 without a byte order mark, CRLF after
// every record, a field quoted when it holds a comma, a quote, a line break,
// blanks at either end or a leading U+FEFF.
class CsvWriter
{
public:
    static QByteArray write(const CsvDocument &document);

private:
    static void appendRecord(QString &out, const QStringList &record);
    static void appendField(QString &out, const QString &field);
};
