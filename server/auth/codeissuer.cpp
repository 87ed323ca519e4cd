#include "codeissuer.h"

#include "accountstore.h"
#include "credentialhasher.h"

#include <sodium.h>

CodeIssuer::CodeIssuer(AccountStore &store, const CredentialHasher &hasher)
    : m_store(store)
    , m_hasher(hasher)
{
}

QString CodeIssuer::randomCode()
{
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

QString CodeIssuer::issue(int userId, CodePurpose purpose, qint64 now)
{
    const QString code = randomCode();
    const QString hash = m_hasher.hash(code);
    if (hash.isEmpty())
        return {};
    const qint64 lifetime = purpose == CodePurpose::Verify ? kVerifySeconds : kResetSeconds;
    m_store.putCode(userId, purpose, hash, now + lifetime, kAttempts);
    return code;
}

bool CodeIssuer::redeem(int userId, CodePurpose purpose, const QString &code, qint64 now)
{
    const auto attempt = m_store.takeCodeAttempt(userId, purpose, now);
    if (!attempt)
        return false;
    if (m_hasher.verify(attempt->codeHash, code))
        return true;
    if (attempt->attemptsLeft <= 0)
        m_store.dropCode(userId, purpose);
    return false;
}
