#include "fieldcipher.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <sodium.h>

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr qsizetype kHeaderBytes = 1 + kNonceBytes;
constexpr qsizetype kStackBytes = 1024;

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// Plain text should not linger in freed heap memory.
void wipe(QByteArray &array)
{
    sodium_memzero(array.data(), static_cast<size_t>(array.size()));
}

std::nullopt_t fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

// The value of each ASCII base64 digit; 64 for every other character.
constexpr std::array<unsigned char, 128> kDigitValues = [] {
    std::array<unsigned char, 128> values{};
    values.fill(64);
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char value = 0; value < 64; ++value)
        values[static_cast<unsigned char>(kDigits[value])] = value;
    return values;
}();

quint32 digitValue(char16_t digit)
{
    return digit < kDigitValues.size() ? kDigitValues[digit] : 64;
}

// Decodes only the one canonical spelling: whole groups of four, padding
// only where the length needs it, unused bits zero. So every changed
// character is caught, not just those that change the decoded bytes. `out`
// has room for size / 4 * 3 bytes. Digits come as UTF-16 units or as bytes.
template<typename Digit>
bool decodeCanonicalBase64(const Digit *digit, qsizetype size, unsigned char *out,
                           qsizetype *length)
{
    if (size % 4 != 0)
        return false;
    const qsizetype padding = size >= 2 && digit[size - 1] == '=' && digit[size - 2] == '=' ? 2
                              : size >= 1 && digit[size - 1] == '='                         ? 1
                                                                                            : 0;
    const Digit *const wholeGroupsEnd = digit + (size - (padding > 0 ? 4 : 0));
    unsigned char *to = out;
    while (digit < wholeGroupsEnd) {
        const quint32 a = digitValue(char16_t(digit[0]));
        const quint32 b = digitValue(char16_t(digit[1]));
        const quint32 c = digitValue(char16_t(digit[2]));
        const quint32 d = digitValue(char16_t(digit[3]));
        if ((a | b | c | d) & 64)
            return false;
        const quint32 bits = a << 18 | b << 12 | c << 6 | d;
        to[0] = static_cast<unsigned char>(bits >> 16);
        to[1] = static_cast<unsigned char>(bits >> 8);
        to[2] = static_cast<unsigned char>(bits);
        to += 3;
        digit += 4;
    }
    if (padding > 0) {
        const quint32 a = digitValue(char16_t(digit[0]));
        const quint32 b = digitValue(char16_t(digit[1]));
        const quint32 c = padding == 1 ? digitValue(char16_t(digit[2])) : 0;
        const quint32 bits = a << 18 | b << 12 | c << 6;
        const quint32 unusedBits = padding == 1 ? 0xffu : 0xffffu;
        if (((a | b | c) & 64) || (bits & unusedBits))
            return false;
        *to++ = static_cast<unsigned char>(bits >> 16);
        if (padding == 1)
            *to++ = static_cast<unsigned char>(bits >> 8);
    }
    *length = to - out;
    return true;
}

} // namespace

FieldCipher::FieldCipher(VaultKey key)
    : m_key(std::move(key))
{
}

QString FieldCipher::encrypt(const FieldBinding &binding, const QString &plain) const
{
    QByteArray message = plain.toUtf8();
    const FieldBinding::AssociatedData associated = binding.associatedData();
    QByteArray sealed(kHeaderBytes + message.size() + kTagBytes, Qt::Uninitialized);
    unsigned char *out = bytes(sealed);
    out[0] = kFormatVersion;
    randombytes_buf(out + 1, kNonceBytes);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kHeaderBytes, nullptr, bytes(std::as_const(message)),
        static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char *>(associated.data()),
        static_cast<unsigned long long>(associated.size()), nullptr, out + 1, m_key.data());
    wipe(message);
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<qsizetype> FieldCipher::open(const FieldBinding &binding, const unsigned char *sealed,
                                           qsizetype sealedBytes, unsigned char *plain,
                                           QString *error) const
{
    if (sealedBytes < kHeaderBytes + kTagBytes)
        return fail(
            error,
            QStringLiteral("stored value of %1 bytes is too short to be sealed").arg(sealedBytes));
    if (sealed[0] != kFormatVersion)
        return fail(
            error,
            QStringLiteral("stored value has unknown format version %1").arg(int(sealed[0])));

    const FieldBinding::AssociatedData associated = binding.associatedData();
    const qsizetype cipherBytes = sealedBytes - kHeaderBytes;
    const int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain, nullptr, nullptr, sealed + kHeaderBytes,
        static_cast<unsigned long long>(cipherBytes),
        reinterpret_cast<const unsigned char *>(associated.data()),
        static_cast<unsigned long long>(associated.size()), sealed + 1, m_key.data());
    if (opened != 0)
        return fail(error, QStringLiteral("stored value for user %1, item %2, field \"%3\" does "
                                          "not open: wrong key, or moved from another place")
                               .arg(binding.userId)
                               .arg(binding.itemId)
                               .arg(binding.field));
    return cipherBytes - kTagBytes;
}

std::optional<QString> FieldCipher::decrypt(const FieldBinding &binding, const QString &stored,
                                            QString *error) const
{
    // On the stack for the usual short texts.
    QVarLengthArray<unsigned char, kStackBytes> sealed(stored.size() / 4 * 3);
    qsizetype sealedBytes = 0;
    if (!decodeCanonicalBase64(stored.utf16(), stored.size(), sealed.data(), &sealedBytes))
        return fail(error, QStringLiteral("stored value is not in canonical base64"));
    QVarLengthArray<unsigned char, kStackBytes> plain(std::max<qsizetype>(sealedBytes, 0));
    const std::optional<qsizetype> plainBytes =
        open(binding, sealed.data(), sealedBytes, plain.data(), error);
    if (!plainBytes)
        return std::nullopt;
    QString result = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), *plainBytes);
    // Plain text should not linger in memory once the stack is reused.
    sodium_memzero(plain.data(), size_t(plain.size()));
    return result;
}

bool FieldCipher::decryptInto(const FieldBinding &binding, QByteArrayView stored, QByteArray &plain,
                              QString *error) const
{
    // On the stack for the usual short texts: a list opens thousands of them.
    QVarLengthArray<unsigned char, kStackBytes> sealed(stored.size() / 4 * 3);
    qsizetype sealedBytes = 0;
    if (!decodeCanonicalBase64(stored.data(), stored.size(), sealed.data(), &sealedBytes)) {
        fail(error, QStringLiteral("stored value is not in canonical base64"));
        return false;
    }
    // Opened straight into its place at the end of `plain`.
    const qsizetype start = plain.size();
    plain.resize(start + std::max<qsizetype>(sealedBytes - kHeaderBytes - kTagBytes, 0));
    const std::optional<qsizetype> plainBytes =
        open(binding, sealed.data(), sealedBytes, bytes(plain) + start, error);
    plain.truncate(start + plainBytes.value_or(0));
    return plainBytes.has_value();
}
