/*
 * Decodes the bytes to text, then walks that text once with a position and a line number which the
 * methods share. readDocument asks readRecord for one record at a time, and readRecord picks the
 * quoted or the plain field reader by the field's first character. A failure stores its message
 * through fail and travels up as false or -1, until read turns it into a failed result.
 */
#include "csvreader.h"

#include <QStringDecoder>

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kComma = u',';

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

} // namespace

CsvReader::CsvReader(const QString &text)
    : m_text(text)
{
}

Fallible<CsvDocument> CsvReader::read(const QByteArray &bytes)
{
    // Stateless: a file cut within a character is an error, not a character dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError means something only after
    // it.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return Fallible<CsvDocument>::failure(
            QStringLiteral("The file is not UTF-8 text. Save it as UTF-8 and try again."));

    // The reader keeps a reference to text, which must therefore outlive it.
    CsvReader reader(text);
    CsvDocument document;
    if (!reader.readDocument(document))
        return Fallible<CsvDocument>::failure(reader.m_error);
    return document;
}

bool CsvReader::readDocument(CsvDocument &document)
{
    bool haveHeader = false;
    while (m_pos < m_text.size()) {
        // Taken before the record is read, since line breaks in it move m_line on.
        const int line = m_line;
        QStringList record;
        const qsizetype fields =
            readRecord(record, haveHeader ? document.header.size() : kMaxColumns);
        if (fields < 0)
            return false;
        // A line with just a pair of quotes counts as empty too, and so does an empty value in a
        // file of one column.
        if (fields == 1 && record.constFirst().isEmpty())
            continue; // a line that holds nothing
        if (!haveHeader) {
            // The record kept at most kMaxColumns fields, but fields counts them all, so the
            // message tells the real number.
            if (fields > kMaxColumns)
                return fail(QStringLiteral("The header row has %1 columns; an import reads at "
                                           "most %2.")
                                .arg(fields)
                                .arg(kMaxColumns));
            document.header = record;
            haveHeader = true;
        } else if (fields != document.header.size()) {
            return fail(QStringLiteral("Line %1 has %2 fields, but the header row has %3.")
                            .arg(line)
                            .arg(fields)
                            .arg(document.header.size()));
        } else if (document.rows.size() == kMaxRows) {
            return fail(QStringLiteral("The file has more than %1 rows; an import reads at most "
                                       "that many at a time.")
                            .arg(kMaxRows));
        } else {
            document.rows.append(record);
        }
    }
    return haveHeader || fail(QStringLiteral("The file holds no header row."));
}

bool CsvReader::fail(const QString &error)
{
    m_error = error;
    return false;
}

// A comma promises another field, so "a,b," at the end of the text gives three, the last one
// empty.
qsizetype CsvReader::readRecord(QStringList &record, qsizetype keep)
{
    for (qsizetype fields = 1;; ++fields) {
        QString field;
        if (m_pos < m_text.size() && m_text.at(m_pos) == kQuote) {
            if (!readQuotedField(field))
                return -1;
        } else {
            readPlainField(field);
        }
        // Fields past those kept are only counted: a line of millions of
        // commas must not take the memory of millions of fields.
        if (fields <= keep)
            record.append(field);
        if (m_pos >= m_text.size())
            return fields;
        if (atLineBreak()) {
            skipLineBreak();
            return fields;
        }
        ++m_pos; // the comma
    }
}

bool CsvReader::readQuotedField(QString &field)
{
    // m_line will have reached the end of the text when the missing quote is noticed, so the
    // opening line is remembered.
    const int startLine = m_line;
    ++m_pos;
    for (;;) {
        if (m_pos >= m_text.size()) {
            return fail(QStringLiteral("Line %1: a quoted field is not closed.").arg(startLine));
        }
        const QChar c = m_text.at(m_pos++);
        // Two quotes in a row stand for one: the field "a""b" reads as a"b.
        if (c == kQuote) {
            if (m_pos < m_text.size() && m_text.at(m_pos) == kQuote) {
                field.append(kQuote);
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text.at(m_pos) != kComma && !atLineBreak()) {
                return fail(
                    QStringLiteral("Line %1: a quoted field goes on after its closing quote.")
                        .arg(m_line));
            }
            return true;
        }
        // A line break inside quotes is part of the field, kept as it is.
        if (c == u'\n' || (c == u'\r' && (m_pos >= m_text.size() || m_text.at(m_pos) != u'\n')))
            ++m_line;
        field.append(c);
    }
}

void CsvReader::readPlainField(QString &field)
{
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && m_text.at(m_pos) != kComma && !atLineBreak())
        ++m_pos;
    field = m_text.mid(start, m_pos - start);
}

bool CsvReader::atLineBreak() const
{
    return m_pos < m_text.size() && isLineBreak(m_text.at(m_pos));
}

void CsvReader::skipLineBreak()
{
    // The caller has checked that m_pos is at a line break; CRLF is passed as one and counts one
    // line.
    if (m_text.at(m_pos) == u'\r' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'\n')
        ++m_pos;
    ++m_pos;
    ++m_line;
}
