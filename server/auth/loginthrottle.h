#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

// Slows down guessing of credentials without letting a guesser lock the
// owner out (docs/protocol.md, "Login throttling"):
// - failures are counted per account and client address: kFreeFailures
//   free, then each failure holds that pair back for a wait that doubles,
//   from kFirstWaitMs up to kLongestWaitMs; a right credential clears it;
// - the account as a whole has a much higher ceiling, kAccountCeiling
//   failures refilled over an hour; once spent, only addresses that logged
//   in to the account before may try it until it refills.
// Kept in memory and shared by all worker threads.
class LoginThrottle
{
public:
    static constexpr int kFreeFailures = 5;
    static constexpr qint64 kFirstWaitMs = 30 * 1000;
    static constexpr qint64 kLongestWaitMs = 60 * 60 * 1000;
    static constexpr qint64 kForgetPairMs = 24 * 60 * 60 * 1000;
    static constexpr int kAccountCeiling = 100;
    static constexpr qint64 kAccountRefillMs = 60 * 60 * 1000;
    static constexpr qint64 kKnownAddressMs = 30LL * 24 * 60 * 60 * 1000;

    // Seconds to wait before the next try is allowed (rounded up); 0 when
    // allowed now.
    qint64 secondsToWait(const QString &email, const QString &peer, qint64 nowMs);
    void recordFailure(const QString &email, const QString &peer, qint64 nowMs);
    // A right credential clears the pair and makes the address known to the account.
    void recordSuccess(const QString &email, const QString &peer, qint64 nowMs);

private:
    struct Pair
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 heldUntilMs = 0;
        qint64 lastSuccessMs = -1;
    };
    // Failures the account may still take, in milliseconds of refill.
    struct Account
    {
        qint64 creditMs = 0;
        qint64 updatedMs = 0;
    };

    static QString accountKey(const QString &email);
    static QString pairKey(const QString &email, const QString &peer);
    qint64 accountCreditMs(const QString &key, qint64 nowMs) const;
    bool isKnownAddress(const QString &pair, qint64 nowMs) const;
    void forgetOld(qint64 nowMs);

    QMutex m_mutex;
    QHash<QString, Pair> m_pairs;
    QHash<QString, Account> m_accounts;
};
