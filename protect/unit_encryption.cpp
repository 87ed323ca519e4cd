#include "unit_encryption.h"

#include <algorithm>
#include <array>

namespace {

// Letter map: x = v * M + A, then the letter L + x div N (when not 0) and the
// letter L + x mod N (when not 0). Frozen: see docs/protect.md.
constexpr int kLetterMultiplier = 7;
constexpr int kLetterAddend = 5;
constexpr int kLetterModulus = 27;
constexpr int kLetterOffset = 'a' - 1;

// Symbol map: the symbol of hexadecimal digit value v has the code
// v * multiplier + addend. Frozen: see docs/protect.md.
constexpr int kSymbolMultiplier = 2;
constexpr int kSymbolAddend = 'A';

constexpr qsizetype kMaxCredentialLength = 200;
constexpr int kLargestLetterMapValue = 99;
constexpr char16_t kLargestScrambleCode = 0xFF;

constexpr bool isLowerLatinLetter(int code)
{
    return code >= 'a' && code <= 'z';
}

constexpr bool letterMapGivesOnlyLetters()
{
    for (int v = 0; v <= kLargestLetterMapValue; ++v) {
        const int x = v * kLetterMultiplier + kLetterAddend;
        const int q = x / kLetterModulus;
        const int r = x % kLetterModulus;
        if (x <= 0 || (q > 0 && !isLowerLatinLetter(kLetterOffset + q)) ||
            (r > 0 && !isLowerLatinLetter(kLetterOffset + r)))
            return false;
    }
    return true;
}
static_assert(kLetterMultiplier > 0 && kLetterAddend > 0 && kLetterModulus > 0);
static_assert(letterMapGivesOnlyLetters());

// Distinctness follows from a positive multiplier; the codes must be visible
// ASCII so that a scrambled text survives any transport and store.
static_assert(kSymbolMultiplier > 0 && kSymbolAddend > 0);
static_assert(kSymbolAddend > ' ' && 15 * kSymbolMultiplier + kSymbolAddend < 0x7F);

constexpr std::array<char16_t, 16> kHexDigits = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                                 u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

void appendLetters(QString &out, int v)
{
    const int x = v * kLetterMultiplier + kLetterAddend;
    const int q = x / kLetterModulus;
    const int r = x % kLetterModulus;
    if (q > 0)
        out.append(QChar(kLetterOffset + q));
    if (r > 0)
        out.append(QChar(kLetterOffset + r));
}

void appendDecimal(QString &out, char16_t code)
{
    std::array<char16_t, 5> digits{};
    auto first = digits.end();
    do {
        *--first = static_cast<char16_t>(u'0' + code % 10);
        code /= 10;
    } while (code > 0);
    out.append(QStringView(first, digits.end()));
}

// Upper-case hexadecimal with at least minDigits digits.
void appendHex(QString &out, quint32 value, int minDigits)
{
    std::array<char16_t, 8> digits{};
    auto first = digits.end();
    int written = 0;
    do {
        *--first = kHexDigits[value % 16];
        value /= 16;
        ++written;
    } while (value > 0 || written < minDigits);
    out.append(QStringView(first, digits.end()));
}

// The value of one hexadecimal digit of either case, -1 for anything else.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The two-digit hexadecimal number at index i, -1 when it is not one.
int hexPairAt(const QString &s, qsizetype i)
{
    const int high = hexValue(s.at(i));
    const int low = hexValue(s.at(i + 1));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool isDigitString(const QString &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int digitValue(QChar c)
{
    return c.unicode() - u'0';
}

QString foldAsciiCapitals(QString s)
{
    for (QChar &c : s) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return s;
}

} // namespace

namespace encryption_detail {

QString LetterMapLetters(int v)
{
    QString out;
    if (v >= 0 && v <= kLargestLetterMapValue)
        appendLetters(out, v);
    return out;
}

QString PasswordDigits(const QString &password)
{
    QString digits;
    digits.reserve(password.size() * 3);
    for (auto it = password.crbegin(); it != password.crend(); ++it)
        appendDecimal(digits, it->unicode());
    return digits;
}

std::optional<QString> EmailKey(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at < 0)
        return std::nullopt;
    // Three characters ending just before the "@", or the first three when the
    // "@" stands among them; then the two after the "@".
    const QString before = email.mid(std::max<qsizetype>(at - 3, 0), 3);
    const QString after = email.mid(at + 1, 2);
    return foldAsciiCapitals(before + after);
}

QString InsertKeyCodes(QString digits, const QString &key)
{
    for (qsizetype j = 1; j <= key.size(); ++j) {
        QString code;
        appendDecimal(code, key.at(j - 1).unicode());
        digits.insert(std::min(2 * j, digits.size()), code);
    }
    return digits;
}

QString NibbleScramble(const QString &s)
{
    // The fronts come last character first, the backs first character first.
    QString fronts;
    QString backs;
    fronts.reserve(s.size() * 2);
    backs.reserve(s.size() * 2);
    for (auto it = s.crbegin(); it != s.crend(); ++it)
        appendHex(fronts, (it->unicode() % 16) * 16, 2);
    for (const QChar c : s)
        appendHex(backs, c.unicode() / 16, 2);
    return fronts + backs;
}

QString TextToHex(const QString &s)
{
    QString hex;
    hex.reserve(s.size() * 2);
    for (const QChar c : s)
        appendHex(hex, c.unicode(), 2);
    return hex;
}

std::optional<QString> HexToSymbols(const QString &s)
{
    QString symbols;
    symbols.reserve(s.size());
    for (const QChar c : s) {
        const int v = hexValue(c);
        if (v < 0)
            return std::nullopt;
        symbols.append(QChar(v * kSymbolMultiplier + kSymbolAddend));
    }
    return symbols;
}

QString SymbolsToHex(const QString &s)
{
    QString hex;
    hex.reserve(s.size());
    for (const QChar c : s) {
        // Integer division truncates toward zero, as the reverse map requires.
        const int v = (static_cast<int>(c.unicode()) - kSymbolAddend) / kSymbolMultiplier;
        if (v < 0)
            appendHex(hex, static_cast<quint32>(v), 8);
        else
            appendHex(hex, static_cast<quint32>(v), 1);
    }
    return hex;
}

std::optional<QString> HexToText(const QString &s)
{
    const qsizetype n = s.size() / 2;
    QString text(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const int code = hexPairAt(s, 2 * i);
        if (code < 0)
            return std::nullopt;
        text[i] = QChar(code);
    }
    return text;
}

std::optional<QString> NibbleUnscramble(const QString &s)
{
    // Pair c from the front and pair c from the back hold the low and the high
    // nibble of the c-th character from the end.
    const qsizetype length = s.size();
    const qsizetype n = length / 4;
    QString plain(n, Qt::Uninitialized);
    for (qsizetype c = 1; c <= n; ++c) {
        const int front = hexPairAt(s, 2 * c - 2);
        const int back = hexPairAt(s, length - 2 * c);
        if (front < 0 || back < 0)
            return std::nullopt;
        plain[n - c] = QChar((back % 16) * 16 + front / 16);
    }
    return plain;
}

} // namespace encryption_detail

using namespace encryption_detail;

QString EncodeLoginPassword(const QString &email, const QString &password)
{
    if (password.isEmpty())
        return {};
    const std::optional<QString> key = EmailKey(email);
    if (!key)
        return {};
    QString digits = InsertKeyCodes(PasswordDigits(password), *key);
    std::reverse(digits.begin(), digits.end());
    const QString letters = DigitPairsToLetters(CharCodesToDigits(DigitPairsToLetters(digits)));
    return letters.left(kMaxCredentialLength);
}

QString CharCodesToDigits(const QString &s)
{
    QString digits;
    digits.reserve(s.size() * 3);
    for (const QChar c : s)
        appendDecimal(digits, c.unicode());
    return digits;
}

QString DigitPairsToLetters(const QString &digits)
{
    if (!isDigitString(digits))
        return {};
    QString letters;
    letters.reserve(digits.size());
    qsizetype first = 0;
    qsizetype last = digits.size() - 1;
    for (; first < last; ++first, --last)
        appendLetters(letters, digitValue(digits.at(first)) * 10 + digitValue(digits.at(last)));
    if (first == last)
        appendLetters(letters, digitValue(digits.at(first)));
    return letters;
}

// Each step's failure leaves the previous step's output as the result.
QString EncryptText(const QString &plain)
{
    const QString hex = TextToHex(NibbleScramble(plain));
    return HexToSymbols(hex).value_or(hex);
}

QString DecryptText(const QString &scrambled)
{
    QString hex = SymbolsToHex(scrambled);
    const std::optional<QString> nibbles = HexToText(hex);
    if (!nibbles)
        return hex;
    return NibbleUnscramble(*nibbles).value_or(*nibbles);
}

bool CanScrambleText(const QString &plain)
{
    return std::all_of(plain.cbegin(), plain.cend(),
                       [](QChar c) { return c.unicode() <= kLargestScrambleCode; });
}
