#include "csvreader.h"

#include <QStringDecoder>

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kComma = u',';

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isEmptyRecord(const QStringList &record)
{
    return record.size() == 1 && record.first().isEmpty();
}

} // namespace

CsvReader::CsvReader(const QString &text)
    : m_text(text)
{
}

Fallible<CsvDocument> CsvReader::read(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return Fallible<CsvDocument>::failure(
            QStringLiteral("The file is not UTF-8 text. Save it as UTF-8 and try again."));

    CsvReader reader(text);
    CsvDocument document;
    bool haveHeader = false;
    while (reader.m_pos < text.size()) {
        const int line = reader.m_line;
        QStringList record;
        if (!reader.readRecord(record))
            return Fallible<CsvDocument>::failure(reader.m_error);
        if (isEmptyRecord(record))
            continue;
        if (!haveHeader) {
            document.header = record;
            haveHeader = true;
        } else if (record.size() != document.header.size()) {
            return Fallible<CsvDocument>::failure(
                QStringLiteral("Line %1 has %2 fields, but the header row has %3.")
                    .arg(line)
                    .arg(record.size())
                    .arg(document.header.size()));
        } else {
            document.rows.append(record);
        }
    }
    if (!haveHeader)
        return Fallible<CsvDocument>::failure(QStringLiteral("The file holds no header row."));
    return document;
}

bool CsvReader::readRecord(QStringList &record)
{
    for (;;) {
        QString field;
        if (m_pos < m_text.size() && m_text.at(m_pos) == kQuote) {
            if (!readQuotedField(field))
                return false;
        } else {
            readPlainField(field);
        }
        record.append(field);
        if (m_pos >= m_text.size())
            return true;
        if (atLineBreak()) {
            skipLineBreak();
            return true;
        }
        ++m_pos; // the comma
    }
}

bool CsvReader::readQuotedField(QString &field)
{
    const int startLine = m_line;
    ++m_pos;
    for (;;) {
        if (m_pos >= m_text.size()) {
            m_error = QStringLiteral("Line %1: a quoted field is not closed.").arg(startLine);
            return false;
        }
        const QChar c = m_text.at(m_pos++);
        if (c == kQuote) {
            if (m_pos < m_text.size() && m_text.at(m_pos) == kQuote) {
                field.append(kQuote);
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text.at(m_pos) != kComma && !atLineBreak()) {
                m_error = QStringLiteral("Line %1: a quoted field goes on after its closing quote.")
                              .arg(m_line);
                return false;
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
    if (m_text.at(m_pos) == u'\r' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'\n')
        ++m_pos;
    ++m_pos;
    ++m_line;
}
