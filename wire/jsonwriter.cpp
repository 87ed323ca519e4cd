#include "jsonwriter.h"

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
            appendUtf8(out, QChar::surrogateToUcs4(first, *unit++));
        } else {
            appendUtf8(out, QChar::isSurrogate(first) ? char32_t(0xfffd) : char32_t(first));
        }
    }
    out.append('"');
}

void JsonWriter::appendInteger(QByteArray &out, qint64 number)
{
    char digits[24];
    char *cursor = digits + sizeof digits;
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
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
