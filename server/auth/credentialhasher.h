#pragma once

#include <QString>

// Argon2id hashes of credentials and codes (libsodium's self-describing
// string form, so the limits of each stored hash travel with it).
class CredentialHasher
{
public:
    enum class Strength { Interactive, TestOnlyFast };

    explicit CredentialHasher(Strength strength = Strength::Interactive);

    // Empty when hashing failed (out of memory).
    QString hash(const QString &secret) const;
    bool verify(const QString &storedHash, const QString &secret) const;
    // Spends the time of one verification, for unknown accounts, so that
    // answering does not tell whether an e-mail exists.
    void verifyNothing(const QString &secret) const;

private:
    unsigned long long m_opsLimit;
    size_t m_memLimit;
    QString m_decoyHash;
};
