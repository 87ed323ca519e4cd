/*
 * Hashes secrets with libsodium's password hash and verifies them against the stored string. The
 * constructor fixes the limits first and then hashes a decoy with them, so that verifyNothing has
 * a hash of like cost to check.
 */
#include "credentialhasher.h"

#include <sodium.h>

CredentialHasher::CredentialHasher(Strength strength)
    : m_opsLimit(strength == Strength::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                                   : crypto_pwhash_OPSLIMIT_MIN)
    , m_memLimit(strength == Strength::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                                   : crypto_pwhash_MEMLIMIT_MIN)
{
    m_decoyHash = hash(QStringLiteral("decoy"));
}

QString CredentialHasher::hash(const QString &secret) const
{
    const QByteArray bytes = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          m_opsLimit, m_memLimit) != 0)
        return {};
    // The output is zero-terminated ASCII, so Latin-1 carries it unchanged.
    return QString::fromLatin1(out);
}

bool CredentialHasher::verify(const QString &storedHash, const QString &secret) const
{
    const QByteArray stored = storedHash.toLatin1();
    const QByteArray bytes = secret.toUtf8();
    // An empty stored hash, as a failed hash() returns, matches no secret. The limits come from
    // the stored string, not from the members.
    return !stored.isEmpty() &&
           crypto_pwhash_str_verify(stored.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

void CredentialHasher::verifyNothing(const QString &secret) const
{
    verify(m_decoyHash, secret);
}
