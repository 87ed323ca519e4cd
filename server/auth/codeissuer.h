#pragma once

#include "vaultrecords.h"

#include <QString>

class AccountStore;
class CredentialHasher;

// Six-digit codes for verifying an account and resetting a credential. Only
// a hash is stored; a code expires and allows a bounded number of attempts.
class CodeIssuer
{
public:
    static constexpr int kAttempts = 5;
    static constexpr qint64 kVerifySeconds = 24 * 3600;
    static constexpr qint64 kResetSeconds = 3600;

    CodeIssuer(AccountStore &store, const CredentialHasher &hasher);

    // A fresh code replacing any earlier one of that purpose; empty on failure.
    QString issue(int userId, CodePurpose purpose, qint64 now);
    // Spends one attempt. True when the code is live and right; the caller
    // then voids it together with the change it allows.
    bool redeem(int userId, CodePurpose purpose, const QString &code, qint64 now);

    static QString randomCode();

private:
    AccountStore &m_store;
    const CredentialHasher &m_hasher;
};
