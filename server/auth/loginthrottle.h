#pragma once

#include <QAtomicInteger>
#include <QString>

class LoginCountStore;

// Slows down guessing of credentials without letting a guesser lock the
// owner out (docs/server.md, "Login throttling"):
// - failures are counted per account and client address: kFreeFailures
//   free, then each failure holds that pair back for a wait that doubles,
//   from kFirstWaitMs up to kLongestWaitMs; a right credential clears it;
// - the account as a whole has a much higher ceiling, kAccountCeiling
//   failures refilled over an hour; once spent, only addresses that logged
//   in to the account before may try it until it refills.
// The counts are kept in the database, so that every server instance on it
// counts the same tries, and a restart does not clear them.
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

    explicit LoginThrottle(LoginCountStore &store);

    // Seconds to wait before the next try is allowed (rounded up); 0 when
    // allowed now.
    qint64 secondsToWait(const QString &email, const QString &peer, qint64 nowMs);
    void recordFailure(const QString &email, const QString &peer, qint64 nowMs);
    // A right credential clears the pair and makes the address known to the account.
    void recordSuccess(const QString &email, const QString &peer, qint64 nowMs);

private:
    void forgetOldNowAndThen(qint64 nowMs);

    LoginCountStore &m_store;
    QAtomicInteger<qint64> m_lastForgetMs = 0;
};
