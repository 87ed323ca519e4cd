#pragma once

#include "fieldcipher.h"
#include "textsealer.h"

// Seals with the vault key: what the server stores.
class CipherSealer : public TextSealer
{
public:
    explicit CipherSealer(FieldCipher cipher)
        : m_cipher(std::move(cipher))
    {
    }
    QString seal(const FieldBinding &binding, const QString &plain) const override
    {
        return m_cipher.encrypt(binding, plain);
    }
    std::optional<QString> open(const FieldBinding &binding, const QString &stored,
                                QString *reason) const override
    {
        return m_cipher.decrypt(binding, stored, reason);
    }
    bool openInto(const FieldBinding &binding, QByteArrayView stored, QByteArray &plain,
                  QString *reason) const override
    {
        return m_cipher.decryptInto(binding, stored, plain, reason);
    }

private:
    FieldCipher m_cipher;
};
