#pragma once

#include "fieldbinding.h"
#include "vaultkey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Seals one text value for storage with XChaCha20-Poly1305 (IETF) under the
// vault key, a fresh random nonce per value and the value's binding as
// associated data. The stored form is base64 of
//   version byte (1) | 24-byte nonce | ciphertext with 16-byte tag.
// Safe to share between threads: every call only reads the key.
class FieldCipher
{
public:
    explicit FieldCipher(VaultKey key);

    QString encrypt(const FieldBinding &binding, const QString &plain) const;
    // The original text, or nothing when the stored form is damaged, sealed
    // for another binding or under another key; *error then says which.
    std::optional<QString> decrypt(const FieldBinding &binding, const QString &stored,
                                   QString *error = nullptr) const;
    // As decrypt(), for a stored form read as bytes: appends the text's UTF-8
    // bytes to `plain` without converting them. False, with *error set and
    // `plain` unchanged, when it does not open.
    bool decryptInto(const FieldBinding &binding, QByteArrayView stored, QByteArray &plain,
                     QString *error = nullptr) const;

private:
    // Opens the decoded stored form into `plain`, which has room for its
    // text; the text's length, or nothing with *error set.
    std::optional<qsizetype> open(const FieldBinding &binding, const unsigned char *sealed,
                                  qsizetype sealedBytes, unsigned char *plain,
                                  QString *error) const;

    VaultKey m_key;
};
