#include "fieldcipher.h"

#include <sodium.h>

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr qsizetype kHeaderBytes = 1 + kNonceBytes;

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

} // namespace

FieldCipher::FieldCipher(VaultKey key)
    : m_key(std::move(key))
{
}

QString FieldCipher::encrypt(const FieldBinding &binding, const QString &plain) const
{
    QByteArray message = plain.toUtf8();
    const QByteArray associated = binding.associatedData();
    QByteArray sealed(kHeaderBytes + message.size() + kTagBytes, Qt::Uninitialized);
    unsigned char *out = bytes(sealed);
    out[0] = kFormatVersion;
    randombytes_buf(out + 1, kNonceBytes);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kHeaderBytes, nullptr, bytes(std::as_const(message)),
        static_cast<unsigned long long>(message.size()), bytes(associated),
        static_cast<unsigned long long>(associated.size()), nullptr, out + 1, m_key.data());
    wipe(message);
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> FieldCipher::decrypt(const FieldBinding &binding, const QString &stored,
                                            QString *error) const
{
    const QByteArray text = stored.toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Only the one canonical spelling is accepted, so every changed character
    // is caught, not just those that change the decoded bytes.
    if (!decoded || decoded.decoded.toBase64() != text)
        return fail(error, QStringLiteral("stored value is not in canonical base64"));
    const QByteArray &sealed = decoded.decoded;
    if (sealed.size() < kHeaderBytes + kTagBytes)
        return fail(error, QStringLiteral("stored value of %1 bytes is too short to be sealed")
                               .arg(sealed.size()));
    if (bytes(sealed)[0] != kFormatVersion)
        return fail(error, QStringLiteral("stored value has unknown format version %1")
                               .arg(int(bytes(sealed)[0])));

    const QByteArray associated = binding.associatedData();
    const qsizetype cipherBytes = sealed.size() - kHeaderBytes;
    QByteArray plain(cipherBytes - kTagBytes, Qt::Uninitialized);
    const int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
        bytes(plain), nullptr, nullptr, bytes(sealed) + kHeaderBytes,
        static_cast<unsigned long long>(cipherBytes), bytes(associated),
        static_cast<unsigned long long>(associated.size()), bytes(sealed) + 1, m_key.data());
    if (opened != 0)
        return fail(error, QStringLiteral("stored value for user %1, item %2, field \"%3\" does "
                                          "not open: wrong key, or moved from another place")
                               .arg(binding.userId)
                               .arg(binding.itemId)
                               .arg(binding.field));
    QString result = QString::fromUtf8(plain);
    wipe(plain);
    return result;
}
