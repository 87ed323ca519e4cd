/*
 * Writes JSON values onto the end of a byte buffer, with appendValue() choosing the writer by the
 * value's kind. Strings pass plain ASCII through and share appendEscaped() for the rest of the
 * ASCII range; appendUtf8String() falls back to appendString() when its input is not valid UTF-8.
 * Dates are worked out with integer arithmetic and digits set into a fixed template. Commas,
 * brackets and names between values are left to the caller.
 */
#include "jsonwriter.h"

#include "textbytes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscaped(QByteArray &out, char16_t unit)
{
    switch (unit) {
    case u'"':
        out.append("\\\"", 2);
        return;
    case u'\\':
        out.append("\\\\", 2);
        return;
    case u'\n':
        out.append("\\n", 2);
        return;
    case u'\r':
        out.append("\\r", 2);
        return;
    case u'\t':
        out.append("\\t", 2);
        return;
    default:
        const char escaped[] = {'\\', 'u', '0', '0', kHex[(unit >> 4) & 0xf], kHex[unit & 0xf]};
        out.append(escaped, sizeof escaped);
    }
}

// Has no one-byte form, so point must be 0x80 or more. U+20AC gives E2, 82 and, from the last line
// that all lengths share, AC.
void appendUtf8(QByteArray &out, char32_t point)
{
    if (point < 0x800) {
        out.append(char(0xc0 | (point >> 6)));
    } else if (point < 0x10000) {
        out.append(char(0xe0 | (point >> 12)));
        out.append(char(0x80 | ((point >> 6) & 0x3f)));
    } else {
        out.append(char(0xf0 | (point >> 18)));
        out.append(char(0x80 | ((point >> 12) & 0x3f)));
        out.append(char(0x80 | ((point >> 6) & 0x3f)));
    }
    out.append(char(0x80 | (point & 0x3f)));
}

// Fills from the right and pads with zeros: 5 in two places is 05. Digits beyond count are
// dropped, so callers keep value in range.
void appendDigits(char *at, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Days since 1970-01-01 as a proleptic Gregorian date (Howard Hinnant's
// civil_from_days).
void civilFromDays(qint64 days, int *year, int *month, int *day)
{
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year. Day 0
    // becomes 719468: era 4, year 369 of it, day 306, which comes out as 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
    // shifted first to round down.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = int(qint64(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0));
}

constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

void JsonWriter::appendString(QByteArray &out, QStringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    while (unit < end) {
        const char16_t first = *unit++;
        if (first >= 0x20 && first < 0x80 && first != u'"' && first != u'\\') {
            out.append(char(first));
        } else if (first < 0x80) {
            appendEscaped(out, first);
        } else if (QChar::isHighSurrogate(first) && unit < end && QChar::isLowSurrogate(*unit)) {
            // Both halves are consumed here; a half without its partner goes to the branch below.
            appendUtf8(out, QChar::surrogateToUcs4(first, *unit++));
        } else {
            appendUtf8(out, QChar::isSurrogate(first) ? char32_t(0xfffd) : char32_t(first));
        }
    }
    out.append('"');
}

void JsonWriter::appendUtf8String(QByteArray &out, QByteArrayView text)
{
    // An offset, not a pointer, since appending may move the buffer; the fallback cuts back to it.
    const qsizetype start = out.size();
    out.reserve(start + text.size() + 2);
    out.append('"');
    const auto *byte = reinterpret_cast<const uchar *>(text.data());
    const uchar *const end = byte + text.size();
    if (text.startsWith("\xef\xbb\xbf"))
        byte += 3;
    const uchar *run = byte; // bytes that go out as they are, from here to `byte`
    while (byte < end) {
        const uchar first = *byte;
        if (first >= 0x20 && first < 0x80 && first != '"' && first != '\\') {
            ++byte;
        } else if (first < 0x80) {
            // The pending run must go out before the escape to keep the order. For a"b that is a,
            // then the escaped quote, and a new run starts at b.
            out.append(reinterpret_cast<const char *>(run), byte - run);
            appendEscaped(out, first);
            run = ++byte;
        } else if (const qsizetype length = Utf8SequenceLength(byte, end)) {
            byte += length;
        } else {
            // Rare: written as the conversion to UTF-16 has it.
            out.truncate(start);
            appendString(out, QString::fromUtf8(text));
            return;
        }
    }
    out.append(reinterpret_cast<const char *>(run), end - run);
    out.append('"');
}

void JsonWriter::appendInteger(QByteArray &out, qint64 number)
{
    char digits[24];
    char *cursor = digits + sizeof digits;
    // Negated as unsigned because the lowest qint64 has no positive counterpart. Its 19 digits and
    // the sign fit into the 24 bytes.
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    // Tested at the end so that 0 still writes one digit.
    do {
        *--cursor = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--cursor = '-';
    out.append(cursor, digits + sizeof digits - cursor);
}

void JsonWriter::appendBoolean(QByteArray &out, bool value)
{
    if (value)
        out.append("true", 4);
    else
        out.append("false", 5);
}

void JsonWriter::appendDateTime(QByteArray &out, qint64 msecsSinceEpoch)
{
    // Rounds down, so the time of day is never negative: -1 ms is day -1 with 86399999 ms, the
    // last millisecond of 1969.
    const qint64 days =
        (msecsSinceEpoch >= 0 ? msecsSinceEpoch : msecsSinceEpoch - (kMsecsPerDay - 1)) /
        kMsecsPerDay;
    const auto msecsOfDay = int(msecsSinceEpoch - days * kMsecsPerDay);
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, &year, &month, &day);
    // The template has four places for the year and none for a sign.
    if (year < 0 || year > 9999) {
        appendString(out, encodeDateTime(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch)));
        return;
    }
    // The offsets below count the opening quote as 0, so the year starts at 1 and the hour at 12.
    // 21903000 ms fills in 06:05:03.000.
    char text[] = "\"0000-00-00T00:00:00.000Z\"";
    appendDigits(text + 1, year, 4);
    appendDigits(text + 6, month, 2);
    appendDigits(text + 9, day, 2);
    appendDigits(text + 12, msecsOfDay / 3600000, 2);
    appendDigits(text + 15, msecsOfDay / 60000 % 60, 2);
    appendDigits(text + 18, msecsOfDay / 1000 % 60, 2);
    appendDigits(text + 21, msecsOfDay % 1000, 3);
    out.append(text, sizeof text - 1);
}

void JsonWriter::appendDateTime(QByteArray &out, const QDateTime &value)
{
    appendDateTime(out, value.toMSecsSinceEpoch());
}

void JsonWriter::appendValue(QByteArray &out, ValueKind kind, const QVariant &value)
{
    switch (kind) {
    case ValueKind::Text:
        appendString(out, value.toString());
        return;
    case ValueKind::Integer:
        appendInteger(out, value.toInt());
        return;
    case ValueKind::Boolean:
        appendBoolean(out, value.toBool());
        return;
    case ValueKind::DateTime:
        appendDateTime(out, value.toDateTime());
        return;
    case ValueKind::Json:
    case ValueKind::Table:
        break;
    }
    // A document holds no bare scalar: write it in an array and leave the brackets out.
    const QJsonValue json = value.isNull() ? QJsonValue(QJsonValue::Null) : value.toJsonValue();
    // The number 5 becomes [5], and the copy without its first and last byte is 5.
    const QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    out.append(text.constData() + 1, text.size() - 2);
}
