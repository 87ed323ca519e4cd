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
    // Each field costs far more memory than its bytes in the file: a file of
    // millions of tiny fields, which no export of entries looks like, is
    // refused before it takes gigabytes.
    static constexpr qsizetype kMaxColumns = 100;
    static constexpr qsizetype kMaxRows = 100000;

    static Fallible<CsvDocument> read(const QByteArray &bytes);

private:
    explicit CsvReader(const QString &text);

    bool readDocument(CsvDocument &document);
    bool fail(const QString &error);
    // How many fields the record has, of which it keeps the first keep; -1
    // when the record is broken.
    qsizetype readRecord(QStringList &record, qsizetype keep);
    bool readQuotedField(QString &field);
    void readPlainField(QString &field);
    bool atLineBreak() const;
    void skipLineBreak();

    const QString &m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    QString m_error;
};
