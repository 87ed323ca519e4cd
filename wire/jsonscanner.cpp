/*
 * Reads JSON straight from the caller's bytes by moving m_at towards m_end, without building a
 * tree. Typed reads and skipValue() share their helpers: readEscape() and readCodePoint() check
 * the contents of strings, numberEnd() finds where a number stops. fail() keeps the first error
 * and moves m_at to m_end, which stops the reads after it. Reads that merely meet another kind of
 * value, such as readInteger() or takeNull(), leave the scanner usable, so a caller can try one
 * after the other.
 */
#include "jsonscanner.h"

#include "textbytes.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The largest whole number a double holds exactly stays well inside this.
constexpr double kLargestWhole = 9.0e18;

} // namespace

// Only pointers are kept, so the bytes must outlive the scanner, and also the views it returns.
JsonScanner::JsonScanner(QByteArrayView json)
    : m_at(json.data())
    , m_end(json.data() + json.size())
{
}

// text must not be empty, because failed() recognises a failure by a non-empty m_error.
bool JsonScanner::fail(const QString &text)
{
    if (!failed())
        m_error = text;
    m_at = m_end;
    return false;
}

void JsonScanner::skipSpace()
{
    while (m_at < m_end && isSpace(*m_at))
        ++m_at;
}

bool JsonScanner::take(char c)
{
    skipSpace();
    if (failed() || m_at == m_end || *m_at != c)
        return false;
    ++m_at;
    return true;
}

bool JsonScanner::expect(char c)
{
    if (take(c))
        return true;
    return fail(m_at == m_end ? QStringLiteral("the text ends where '%1' was expected").arg(c)
                              : QStringLiteral("'%1' expected").arg(c));
}

bool JsonScanner::atEnd()
{
    skipSpace();
    // fail() also leaves m_at at m_end; without the failed() test a broken text would look
    // completely read.
    return !failed() && m_at == m_end;
}

bool JsonScanner::takeNull()
{
    skipSpace();
    // The length is tested first so that memcmp stays within the text.
    if (failed() || m_end - m_at < 4 || std::memcmp(m_at, "null", 4) != 0)
        return false;
    m_at += 4;
    return true;
}

std::optional<qsizetype> JsonScanner::readString(char16_t *out)
{
    if (!expect('"'))
        return std::nullopt;
    char16_t *const start = out;
    for (;;) {
        // Plain ASCII is most of every text: copied without further tests.
        while (m_at < m_end && static_cast<unsigned char>(*m_at) >= 0x20 &&
               static_cast<unsigned char>(*m_at) < 0x80 && *m_at != '"' && *m_at != '\\')
            *out++ = static_cast<char16_t>(*m_at++);
        if (m_at == m_end) {
            fail(QStringLiteral("a text is not closed"));
            return std::nullopt;
        }
        // What stops the loop above is a quote, a backslash, a control character or a byte from
        // 0x80 up; each has its branch below.
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            ++m_at;
            return out - start;
        }
        if (c == '\\') {
            ++m_at;
            if (!readEscape(out++))
                return std::nullopt;
        } else if (c < 0x20) {
            fail(QStringLiteral("a text holds a control character that is not escaped"));
            return std::nullopt;
        } else if (!readUtf8(out)) {
            return std::nullopt;
        }
    }
}

// Works on a local pointer and moves m_at only on success, so after an escape or a missing end
// quote readString() can still take the same string. Bytes from 0x80 up are passed on without a
// UTF-8 check.
std::optional<QByteArrayView> JsonScanner::readPlainString()
{
    skipSpace();
    if (failed() || m_at == m_end || *m_at != '"')
        return std::nullopt;
    const char *at = m_at + 1;
    while (at < m_end && *at != '"' && *at != '\\' && static_cast<unsigned char>(*at) >= 0x20)
        ++at;
    if (at == m_end || *at != '"')
        return std::nullopt;
    const QByteArrayView text(m_at + 1, at - m_at - 1);
    m_at = at + 1;
    return text;
}

// Runs skipString() over the whole string, then puts m_at back on the opening quote. The string
// has therefore been checked in full before any room is made for it.
std::optional<qsizetype> JsonScanner::nextStringBytes()
{
    skipSpace();
    const char *const start = m_at;
    if (failed() || m_at == m_end || *m_at != '"') {
        // Called for the error it records.
        expect('"');
        return std::nullopt;
    }
    if (!skipString())
        return std::nullopt;
    const qsizetype bytes = m_at - start;
    m_at = start;
    return bytes;
}

std::optional<QString> JsonScanner::readString()
{
    // Measured first, so that a short text does not take room for the whole rest.
    const std::optional<qsizetype> bytes = nextStringBytes();
    if (!bytes)
        return std::nullopt;
    // The count includes both quotes: "abc" gets room for 5 units and is cut to 3 below.
    QString text(*bytes, Qt::Uninitialized);
    const std::optional<qsizetype> units = readString(reinterpret_cast<char16_t *>(text.data()));
    if (!units)
        return std::nullopt;
    text.resize(*units);
    return text;
}

// Entered with m_at just past the backslash. skipString() calls it too, with a unit it throws
// away, so reading and skipping accept the same escapes.
bool JsonScanner::readEscape(char16_t *unit)
{
    if (m_at == m_end)
        return fail(QStringLiteral("a text is not closed"));
    const char c = *m_at++;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        *unit = static_cast<char16_t>(c);
        return true;
    case 'b':
        *unit = u'\b';
        return true;
    case 'f':
        *unit = u'\f';
        return true;
    case 'n':
        *unit = u'\n';
        return true;
    case 'r':
        *unit = u'\r';
        return true;
    case 't':
        *unit = u'\t';
        return true;
    case 'u':
        break;
    default:
        return fail(QStringLiteral("a text holds an unknown escape"));
    }
    if (m_end - m_at < 4)
        return fail(QStringLiteral("a text holds a \\u escape without four hex digits"));
    // Four hex digits fill the 16 bits exactly: 00e9 goes 0, 0, 14, then 14 * 16 + 9 = 233.
    char16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigitValue(uchar(m_at[i]));
        if (digit < 0)
            return fail(QStringLiteral("a text holds a \\u escape without four hex digits"));
        value = static_cast<char16_t>(value * 16 + digit);
    }
    m_at += 4;
    // Each escape is one UTF-16 unit; a pair of them makes a character beyond U+FFFF.
    *unit = value;
    return true;
}

bool JsonScanner::readUtf8(char16_t *&out)
{
    const std::optional<char32_t> point = readCodePoint();
    if (!point)
        return false;
    if (*point < 0x10000) {
        *out++ = static_cast<char16_t>(*point);
    } else {
        // U+1F600 leaves 0xF600 here; its upper part 0x3D and lower part 0x200 give the pair D83D
        // DE00.
        const char32_t above = *point - 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (above >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
    return true;
}

// Called with m_at on a byte from 0x80 up; both callers deal with ASCII first.
std::optional<char32_t> JsonScanner::readCodePoint()
{
    const auto *at = reinterpret_cast<const unsigned char *>(m_at);
    const auto *end = reinterpret_cast<const unsigned char *>(m_end);
    const qsizetype length = Utf8SequenceLength(at, end);
    if (length == 0) {
        fail(QStringLiteral("a text is not valid UTF-8"));
        return std::nullopt;
    }
    // The lead byte keeps 7 - length bits of the code point.
    char32_t point = at[0] & (0x7F >> length);
    // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (qsizetype i = 1; i < length; ++i)
        point = (point << 6) | (at[i] & 0x3F);
    m_at += length;
    return point;
}

// numberEnd() fixes the span first, and a conversion counts only when it uses all of it. So 15 is
// taken directly, 1.5e1 stops at the point and is read again as the double 15, and 2.5 gives
// nothing, with m_at still on its first digit.
std::optional<qint64> JsonScanner::readInteger()
{
    skipSpace();
    const char *const start = m_at;
    const char *const end = failed() ? nullptr : numberEnd();
    if (!end)
        return std::nullopt;
    qint64 whole = 0;
    std::optional<qint64> number;
    if (const auto [wholeEnd, problem] = std::from_chars(start, end, whole);
        problem == std::errc() && wholeEnd == end) {
        number = whole;
    } else {
        // A fraction, an exponent or a magnitude beyond 64 bits: read as a double.
        double value = 0;
        const auto [doubleEnd, doubleProblem] = std::from_chars(start, end, value);
        // The limit lies below 2^63, about 9.22e18, so the cast to qint64 cannot overflow.
        if (doubleProblem == std::errc() && doubleEnd == end && std::trunc(value) == value &&
            std::abs(value) <= kLargestWhole)
            number = static_cast<qint64>(value);
    }
    if (number)
        m_at = end;
    return number;
}

std::optional<bool> JsonScanner::readBoolean()
{
    skipSpace();
    if (failed())
        return std::nullopt;
    if (skipLiteral("true"))
        return true;
    if (skipLiteral("false"))
        return false;
    return std::nullopt;
}

bool JsonScanner::next(char c)
{
    skipSpace();
    return !failed() && m_at < m_end && *m_at == c;
}

// The view is the value's raw text in the input, with its escapes not decoded.
std::optional<QByteArrayView> JsonScanner::skipValue()
{
    skipSpace();
    const char *const start = m_at;
    if (failed() || !skipValue(0))
        return std::nullopt;
    return QByteArrayView(start, m_at - start);
}

bool JsonScanner::skipNumber()
{
    const char *const end = numberEnd();
    if (!end)
        return fail(QStringLiteral("expected a number"));
    m_at = end;
    return true;
}

// Needs a digit after the minus, after the point and after the exponent. A leading zero ends the
// whole part at once, so in 012 the number is 0 and the 12 is left for the next read to stumble
// on.
const char *JsonScanner::numberEnd() const
{
    const char *at = m_at;
    if (at < m_end && *at == '-')
        ++at;
    if (at == m_end || !isDigit(*at))
        return nullptr;
    if (*at == '0')
        ++at;
    else
        while (at < m_end && isDigit(*at))
            ++at;
    if (at < m_end && *at == '.') {
        ++at;
        if (at == m_end || !isDigit(*at))
            return nullptr;
        while (at < m_end && isDigit(*at))
            ++at;
    }
    if (at < m_end && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at < m_end && (*at == '+' || *at == '-'))
            ++at;
        if (at == m_end || !isDigit(*at))
            return nullptr;
        while (at < m_end && isDigit(*at))
            ++at;
    }
    return at;
}

bool JsonScanner::skipLiteral(QByteArrayView word)
{
    if (m_end - m_at < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
        return false;
    m_at += word.size();
    return true;
}

// m_at must be on the opening quote, which is passed unchecked. The tests match those of
// readString(char16_t *); keep the two in step, because a string's room is measured here and
// filled there.
bool JsonScanner::skipString()
{
    ++m_at; // the opening quote
    for (;;) {
        while (m_at < m_end && static_cast<unsigned char>(*m_at) >= 0x20 &&
               static_cast<unsigned char>(*m_at) < 0x80 && *m_at != '"' && *m_at != '\\')
            ++m_at;
        if (m_at == m_end)
            return fail(QStringLiteral("a text is not closed"));
        const auto c = static_cast<unsigned char>(*m_at);
        char16_t ignored = 0;
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c == '\\') {
            ++m_at;
            if (!readEscape(&ignored))
                return false;
        } else if (c < 0x20) {
            return fail(QStringLiteral("a text holds a control character that is not escaped"));
        } else if (!readCodePoint()) {
            return false;
        }
    }
}

// Looks at *m_at directly, so callers skip white space first. depth is the number of containers
// around the value.
bool JsonScanner::skipValue(int depth)
{
    if (m_at == m_end)
        return fail(QStringLiteral("the text ends where a value was expected"));
    switch (*m_at) {
    case '"':
        return skipString();
    case '{':
        return skipContainer('}', true, depth);
    case '[':
        return skipContainer(']', false, depth);
    case 't':
    case 'f':
    case 'n':
        if (skipLiteral("true") || skipLiteral("false") || skipLiteral("null"))
            return true;
        return fail(QStringLiteral("unknown value"));
    // Other characters end up here too, so a stray bracket is reported as a missing number.
    default:
        return skipNumber();
    }
}

bool JsonScanner::skipContainer(char close, bool names, int depth)
{
    // Each level is a recursion, so the limit bounds the stack: 64 arrays inside one another pass,
    // the 65th fails.
    if (depth >= kDeepest)
        return fail(QStringLiteral("values are nested too deeply"));
    ++m_at; // the opening bracket
    if (take(close))
        return true;
    // A comma leads to another round, which must find a value or a name: [1,] fails on its
    // bracket. Names are not compared, so duplicates pass.
    do {
        skipSpace();
        if (names) {
            if (m_at == m_end || *m_at != '"')
                return fail(QStringLiteral("a name expected"));
            if (!skipString() || !expect(':'))
                return false;
            skipSpace();
        }
        if (!skipValue(depth + 1))
            return false;
    } while (take(','));
    return expect(close);
}
