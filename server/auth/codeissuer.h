#pragma once

#include "codelimitstore.h"
#include "vaultrecords.h"

#include <QString>

class AccountStore;
class CredentialHasher;

// Six-digit codes for verifying an account and resetting a credential. Only
// a hash is stored; a code expires and allows a bounded number of attempts.
// Each account may be mailed only so many codes and make only so many wrong
// attempts, over all its codes, so that guessing stays hopeless and the
// owner's mailbox cannot be flooded.
class CodeIssuer
{
public:
    static constexpr int kAttempts = 5;
    static constexpr qint64 kVerifySeconds = 24 * 3600;
    static constexpr qint64 kResetSeconds = 3600;
    static constexpr int kMailsPerHour = 3;
    static constexpr int kMailsPerDay = 10;
    static constexpr int kWrongAttemptsPerDay = 10;

    struct Issued
    {
        QString code;      // empty when none was made
        QString reference; // names this code; gone once it is replaced or used
        qint64 mailEventId = 0;
        QString refusal; // set when the account's code mails are spent
    };

    struct Check
    {
        bool right = false;
        QString refusal; // set when the account's wrong attempts are spent
    };

    CodeIssuer(AccountStore &store, CodeLimitStore &limits, const CredentialHasher &hasher);

    // A fresh code replacing any earlier one of that purpose, counted as one
    // of the account's code mails.
    Issued issue(int userId, CodePurpose purpose, qint64 nowMs);
    // The code's mail did not go out: it does not count.
    void mailFailed(const Issued &issued);
    // Spends one attempt of the live code, and one of the account's wrong
    // attempts unless the code is right. A wrong last attempt voids the code
    // it was made against, never one issued since. When right, the caller
    // voids it together with the change it allows.
    Check redeem(int userId, CodePurpose purpose, const QString &code, qint64 nowMs);

    static QString randomCode();

private:
    AccountStore &m_store;
    CodeLimitStore &m_limits;
    const CredentialHasher &m_hasher;
};
