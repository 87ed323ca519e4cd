#pragma once

#include "csvdocument.h"
#include "fallible.h"

#include <QByteArray>

// Reads CSV as RFC 4180 has it: fields separated by commas, records by line
// breaks (CRLF, LF or CR), a field in double quotes may hold commas, line
// breaks and doubled quotes. The bytes are UTF-8, with or without a byte order
// mark. Lines that hold nothing are skipped. A broken file is refused with
// the line where it breaks.
class CsvReader
{
public:
    static Fallible<CsvDocument> read(const QByteArray &bytes);

private:
    explicit CsvReader(const QString &text);

    bool readRecord(QStringList &record);
    bool readQuotedField(QString &field);
    void readPlainField(QString &field);
    bool atLineBreak() const;
    void skipLineBreak();

    const QString &m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    QString m_error;
};
