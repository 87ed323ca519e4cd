/*
 * Walks the request's bytes with one cursor, m_pos, and builds the message member by member.
 * text() and valueEnd() only measure where something ends; the reading methods then move the
 * cursor and hand the measured bytes to decode(). Long texts in "values" are measured but not
 * decoded, which is what saves the work. Each failure travels up as false or nullopt and drops the
 * partly filled result, so a caller sees a whole message or none.
 */
#include "requestskim.h"

#include "protocol.h"
#include "textbytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>

namespace {

// Members other than long texts are decoded by QJsonDocument; a larger one
// is left to the full parse.
constexpr qsizetype kMaxDecodedBytes = 64 * 1024;
// A longer number or literal makes the skim give up.
constexpr qsizetype kMaxScalarBytes = 64;
// Counts both quotes, which leaves 254 bytes for the name itself.
constexpr qsizetype kMaxKeyBytes = 256;
// Arrays and objects within one value count together; opening the 65th level gives up.
constexpr int kMaxNesting = 64;

// Multiplying by this copies a byte value into all eight places: 0x20 becomes 0x2020202020202020.
constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighBits = 0x8080808080808080ULL;

// Whether any byte of the word is below n (n at most 128, bytes below 128).
constexpr bool hasByteBelow(quint64 word, quint64 n)
{
    // Subtracting n sets the top bit of a byte that is below it: 0x1F - 0x20 borrows and gives
    // 0xFF, while 0x41 - 0x20 gives 0x21. A borrow into the next byte starts only at a byte that
    // is itself below n, so the answer for the whole word stays right.
    return ((word - kOnes * n) & ~word & kHighBits) != 0;
}

constexpr bool hasByte(quint64 word, quint64 byte)
{
    // The XOR turns a matching byte into 0, the one value below 1.
    return hasByteBelow(word ^ (kOnes * byte), 1);
}

// Eight bytes that a JSON text takes as they are, one code unit each.
bool plainAscii(const uchar *bytes)
{
    // Copied rather than read through a cast pointer, because the position in the text need not be
    // aligned for a 64-bit load.
    quint64 word = 0;
    std::memcpy(&word, bytes, sizeof word);
    // The first test also secures what hasByteBelow() asks for, bytes below 128. The others keep
    // out control characters, the closing quote and escapes, which text() must see one at a time.
    return (word & kHighBits) == 0 && !hasByteBelow(word, 0x20) && !hasByte(word, '"') &&
           !hasByte(word, '\\');
}

class Skimmer
{
public:
    explicit Skimmer(QByteArrayView json)
        : m_bytes(reinterpret_cast<const uchar *>(json.data()))
        , m_size(json.size())
    {
    }

    std::optional<RequestSkim::Result> read();

private:
    struct Text
    {
        qsizetype end = 0;   // after the closing quote
        qsizetype units = 0; // UTF-16 code units
        bool escaped = false;
    };

    // Gives 0 past the end, so lookahead needs no bounds checks of its own. A real zero byte looks
    // the same, and the callers refuse both.
    uchar at(qsizetype i) const { return i < m_size ? m_bytes[i] : 0; }
    void skipSpace();
    bool take(char c);
    std::optional<Text> text(qsizetype begin) const;
    std::optional<qsizetype> escapeLength(qsizetype i, qsizetype *units) const;
    qsizetype utf8Length(qsizetype i, qsizetype *units) const;
    std::optional<qsizetype> valueEnd(qsizetype begin) const;
    std::optional<QJsonValue> decode(qsizetype begin, qsizetype end, int wrapping) const;
    bool readMember(RequestSkim::Result &result);
    bool readValues(RequestSkim::Result &result);

    const uchar *m_bytes;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_sawValues = false;
};

void Skimmer::skipSpace()
{
    while (m_pos < m_size && (m_bytes[m_pos] == ' ' || m_bytes[m_pos] == '\t' ||
                              m_bytes[m_pos] == '\n' || m_bytes[m_pos] == '\r'))
        ++m_pos;
}

bool Skimmer::take(char c)
{
    if (at(m_pos) != uchar(c))
        return false;
    ++m_pos;
    return true;
}

// The text whose opening quote is at `begin`; nothing when it is not valid
// JSON or holds a lone surrogate.
std::optional<Skimmer::Text> Skimmer::text(qsizetype begin) const
{
    Text result;
    qsizetype i = begin + 1;
    while (i < m_size) {
        // The fast path needs eight bytes left, since plainAscii() reads that many; a shorter tail
        // goes byte by byte below.
        if (i + 8 <= m_size && plainAscii(m_bytes + i)) {
            i += 8;
            result.units += 8;
            continue;
        }
        const uchar c = m_bytes[i];
        if (c == '"') {
            result.end = i + 1;
            return result;
        }
        qsizetype length = 1;
        if (c == '\\') {
            const std::optional<qsizetype> escape = escapeLength(i, &result.units);
            if (!escape)
                return std::nullopt;
            length = *escape;
            result.escaped = true;
        } else if (c >= 0x80) {
            length = utf8Length(i, &result.units);
        } else if (c >= 0x20) {
            ++result.units;
        } else {
            length = 0;
        }
        // Zero stands for a raw control character or malformed UTF-8. It must end the scan, as the
        // loop would otherwise stay at the same byte for good.
        if (length == 0)
            return std::nullopt;
        i += length;
    }
    return std::nullopt;
}

// The bytes of the escape at i; a surrogate pair is taken as one.
std::optional<qsizetype> Skimmer::escapeLength(qsizetype i, qsizetype *units) const
{
    const uchar c = at(i + 1);
    if (c != 'u') {
        // strchr() also finds the terminating zero of its list, hence the separate test for 0,
        // which is what at() gives past the end.
        if (!std::strchr("\"\\/bfnrt", c) || c == 0)
            return std::nullopt;
        ++*units;
        return 2;
    }
    // Reads four hex digits, or gives -1: "00e9" becomes 14 * 16 + 9 = 233.
    auto codeUnit = [this](qsizetype at) {
        int unit = 0;
        for (qsizetype k = at; k < at + 4; ++k) {
            const int digit = HexDigitValue(this->at(k));
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    };
    const int unit = codeUnit(i + 2);
    // A low surrogate is valid only after a high one, and that case is consumed together with its
    // high half below.
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
        return std::nullopt;
    if (unit < 0xD800 || unit > 0xDBFF) {
        ++*units;
        return 6;
    }
    const int low = at(i + 6) == '\\' && at(i + 7) == 'u' ? codeUnit(i + 8) : -1;
    if (low < 0xDC00 || low > 0xDFFF)
        return std::nullopt;
    *units += 2;
    return 12;
}

// The bytes of the UTF-8 sequence at i, 0 when it is not a well-formed one
// (overlong, a surrogate, beyond U+10FFFF, cut short).
qsizetype Skimmer::utf8Length(qsizetype i, qsizetype *units) const
{
    const qsizetype length = Utf8SequenceLength(m_bytes + i, m_bytes + m_size);
    // Four-byte sequences lie beyond U+FFFF and take a surrogate pair in UTF-16; shorter ones take
    // one unit.
    if (length > 0)
        *units += length == 4 ? 2 : 1;
    return length;
}

// Where the value that starts at `begin` ends, found by its brackets and
// texts; QJsonDocument checks the rest when it decodes it.
std::optional<qsizetype> Skimmer::valueEnd(qsizetype begin) const
{
    const uchar first = at(begin);
    if (first == '"') {
        const std::optional<Text> whole = text(begin);
        return whole ? std::optional<qsizetype>(whole->end) : std::nullopt;
    }
    if (first != '{' && first != '[') {
        if (!std::strchr("-0123456789tfn", first) || first == 0)
            return std::nullopt;
        qsizetype i = begin;
        // Runs to the next delimiter without judging the characters, so 1x2 is measured as one
        // scalar and fails later in decode().
        while (i < m_size && !std::strchr(",]} \t\n\r", m_bytes[i]) && m_bytes[i] != 0)
            ++i;
        return i - begin <= kMaxScalarBytes ? std::optional<qsizetype>(i) : std::nullopt;
    }
    int depth = 0;
    qsizetype i = begin;
    while (i < m_size && i - begin <= kMaxDecodedBytes) {
        const uchar c = m_bytes[i];
        if (c == '"') {
            const std::optional<Text> inner = text(i);
            if (!inner)
                return std::nullopt;
            // Jumps over the whole text so that brackets inside it are not counted, as in ["]"].
            i = inner->end;
            continue;
        }
        if (c == '{' || c == '[') {
            // Only the depth is tracked, not which bracket closes which; a mismatch such as [}
            // passes here and fails in decode().
            if (++depth > kMaxNesting)
                return std::nullopt;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return std::nullopt;
}

// The value between begin and end, decoded inside as many arrays as it has
// containers around it in the request, so that the nesting limit of
// QJsonDocument counts alike.
std::optional<QJsonValue> Skimmer::decode(qsizetype begin, qsizetype end, int wrapping) const
{
    if (end - begin > kMaxDecodedBytes)
        return std::nullopt;
    // With a wrapping of 2 the scalar 5 is parsed as [[5]], and the loop below peels the two
    // arrays off again. The wrapping also gives a bare scalar the array that a JSON document
    // starts with.
    QByteArray json(wrapping, '[');
    json.append(reinterpret_cast<const char *>(m_bytes + begin), end - begin);
    json.append(QByteArray(wrapping, ']'));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonValue value = document.array();
    for (int level = 0; level < wrapping; ++level)
        value = value.toArray().at(0);
    return value;
}

// Expects the cursor on the opening bracket. After a comma another value must follow, so [1,] is
// refused.
bool Skimmer::readValues(RequestSkim::Result &result)
{
    QJsonArray values;
    ++m_pos;
    skipSpace();
    if (!take(']')) {
        do {
            skipSpace();
            const qsizetype begin = m_pos;
            if (at(begin) == '"') {
                const std::optional<Text> value = text(begin);
                if (!value)
                    return false;
                m_pos = value->end;
                // The length includes both quotes: 4094 plain bytes between them are still
                // decoded, 4095 make a long text.
                if (m_pos - begin > RequestSkim::kLongTextBytes) {
                    result.longTexts.insert(values.size(), value->units);
                    values.append(QString());
                    skipSpace();
                    // In a do-while loop this goes to the take(',') test, not back to the top, so
                    // the separator is still checked.
                    continue;
                }
            } else {
                const std::optional<qsizetype> end = valueEnd(begin);
                if (!end)
                    return false;
                m_pos = *end;
            }
            // Two containers surround a value here, the request object and the "values" array; a
            // plain member has one.
            const std::optional<QJsonValue> value = decode(begin, m_pos, 2);
            if (!value)
                return false;
            values.append(*value);
            skipSpace();
        } while (take(','));
        if (!take(']'))
            return false;
    }
    result.message.insert(QLatin1StringView(Wire::kValues), values);
    return true;
}

bool Skimmer::readMember(RequestSkim::Result &result)
{
    if (at(m_pos) != '"')
        return false;
    const std::optional<Text> key = text(m_pos);
    // The name is taken from the raw bytes below, so a key with an escape in it would come out
    // wrong.
    if (!key || key->escaped || key->end - m_pos > kMaxKeyBytes)
        return false;
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(m_bytes + m_pos + 1),
                                           key->end - m_pos - 2);
    m_pos = key->end;
    skipSpace();
    if (!take(':'))
        return false;
    skipSpace();
    // Which of repeated members counts is QJsonDocument's choice.
    if (result.message.contains(name) || (m_sawValues && name == QLatin1StringView(Wire::kValues)))
        return false;
    // A "values" member that is not an array is decoded like other members, which leaves it to the
    // dispatcher to refuse.
    if (name == QLatin1StringView(Wire::kValues) && at(m_pos) == '[') {
        m_sawValues = true;
        return readValues(result);
    }
    const std::optional<qsizetype> end = valueEnd(m_pos);
    if (!end)
        return false;
    const std::optional<QJsonValue> value = decode(m_pos, *end, 1);
    if (!value)
        return false;
    m_pos = *end;
    result.message.insert(name, *value);
    return true;
}

std::optional<RequestSkim::Result> Skimmer::read()
{
    RequestSkim::Result result;
    skipSpace();
    if (!take('{'))
        return std::nullopt;
    skipSpace();
    if (!take('}')) {
        do {
            skipSpace();
            if (!readMember(result))
                return std::nullopt;
            skipSpace();
        } while (take(','));
        if (!take('}'))
            return std::nullopt;
    }
    skipSpace();
    // Anything but white space after the closing brace makes the whole text invalid.
    if (m_pos != m_size)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<RequestSkim::Result> RequestSkim::read(QByteArrayView json)
{
    // The Skimmer only points into the caller's bytes, but the result holds decoded copies and may
    // outlive them.
    return Skimmer(json).read();
}
