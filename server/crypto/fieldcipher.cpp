#include "fieldcipher.h"

#include <QVarLengthArray>
#include <QtEndian>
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

// libsodium's ChaCha20 runs four blocks at once from 256 bytes and eight
// from 512, each batch in about the time of one block alone.
constexpr qsizetype kBlockBytes = 64;
constexpr qsizetype kFourBlocks = 4 * kBlockBytes;
constexpr qsizetype kEightBlocks = 8 * kBlockBytes;

// The keystream a text of `cipherBytes` needs: the Poly1305 key block and its own.
qsizetype streamBytes(qsizetype cipherBytes)
{
    const qsizetype needed = kBlockBytes + cipherBytes;
    return needed <= kBlockBytes ? kBlockBytes : needed <= kFourBlocks ? kFourBlocks : kEightBlocks;
}

// The Poly1305 tag of the IETF construction over the associated data and
// the ciphertext, with the one-time key from the first keystream block.
void computeTag(const unsigned char *polyKey, const FieldBinding::AssociatedData &associated,
                const unsigned char *cipher, qsizetype cipherBytes, unsigned char *tag)
{
    static constexpr unsigned char kZeros[16] = {};
    crypto_onetimeauth_poly1305_state state;
    crypto_onetimeauth_poly1305_init(&state, polyKey);
    const auto update = [&state](const void *data, qsizetype size) {
        crypto_onetimeauth_poly1305_update(&state, static_cast<const unsigned char *>(data),
                                           static_cast<unsigned long long>(size));
    };
    update(associated.data(), associated.size());
    update(kZeros, (16 - associated.size() % 16) % 16);
    update(cipher, cipherBytes);
    update(kZeros, (16 - cipherBytes % 16) % 16);
    std::array<quint64, 2> lengths{qToLittleEndian(quint64(associated.size())),
                                   qToLittleEndian(quint64(cipherBytes))};
    update(lengths.data(), sizeof lengths);
    crypto_onetimeauth_poly1305_final(&state, tag);
    sodium_memzero(&state, sizeof state);
}

// crypto_aead_xchacha20poly1305_ietf_decrypt for a text whose keystream
// fits in eight blocks, with the Poly1305 key block and the text's blocks
// drawn in one call instead of two: the two calls took most of an opening.
// `nonce` is followed by the text's `cipherBytes` and its tag.
bool openShort(const unsigned char *key, const FieldBinding::AssociatedData &associated,
               const unsigned char *nonce, qsizetype cipherBytes, unsigned char *plain)
{
    std::array<unsigned char, crypto_core_hchacha20_OUTPUTBYTES> subkey;
    crypto_core_hchacha20(subkey.data(), nonce, key, nullptr);
    std::array<unsigned char, crypto_stream_chacha20_ietf_NONCEBYTES> streamNonce{};
    std::copy_n(nonce + crypto_core_hchacha20_INPUTBYTES, 8, streamNonce.end() - 8);
    std::array<unsigned char, kEightBlocks> stream;
    const qsizetype bytes = streamBytes(cipherBytes);
    crypto_stream_chacha20_ietf(stream.data(), static_cast<unsigned long long>(bytes),
                                streamNonce.data(), subkey.data());
    sodium_memzero(subkey.data(), subkey.size());
    const unsigned char *cipher = nonce + kNonceBytes;
    std::array<unsigned char, kTagBytes> tag;
    computeTag(stream.data(), associated, cipher, cipherBytes, tag.data());
    const bool authentic = crypto_verify_16(tag.data(), cipher + cipherBytes) == 0;
    if (authentic)
        for (qsizetype i = 0; i < cipherBytes; ++i)
            plain[i] = cipher[i] ^ stream[size_t(kBlockBytes + i)];
    sodium_memzero(stream.data(), size_t(bytes));
    return authentic;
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
    const qsizetype textBytes = cipherBytes - kTagBytes;
    const bool opened = kBlockBytes + textBytes <= kEightBlocks
                            ? openShort(m_key.data(), associated, sealed + 1, textBytes, plain)
                            : crypto_aead_xchacha20poly1305_ietf_decrypt(
                                  plain, nullptr, nullptr, sealed + kHeaderBytes,
                                  static_cast<unsigned long long>(cipherBytes),
                                  reinterpret_cast<const unsigned char *>(associated.data()),
                                  static_cast<unsigned long long>(associated.size()), sealed + 1,
                                  m_key.data()) == 0;
    if (!opened)
        return fail(error, QStringLiteral("stored value for user %1, item %2, field \"%3\" does "
                                          "not open: wrong key, or moved from another place")
                               .arg(binding.userId)
                               .arg(binding.itemId)
                               .arg(binding.field));
    return textBytes;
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
