#pragma once

#include <QAtomicInteger>
#include <QString>

class LoginCountStore;
struct LoginCounts;

// Slows down guessing of credentials and codes without letting a guesser
// lock the owner out (docs/server.md, "Login throttling"):
// - failures are counted per account and client address (an IPv6 client's
//   /64 as one address, since it may use any address in it): kFreeFailures
//   free, then each failure holds that pair back for a wait that doubles,
//   from kFirstWaitMs up to kLongestWaitMs; a right credential clears it;
// - the account as a whole has a much higher ceiling for credentials,
//   kAccountCeiling failures refilled over an hour; once spent, only
//   addresses that logged in to the account before may try it until it
//   refills.
// A try is checked and counted as a failure in one step, before the slow
// hash, so tries sent at the same moment cannot all pass the check; a right
// one gives its failure back. The counts are kept in the database, so that
// every server instance on it counts the same tries, and a restart does not
// clear them.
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

    // What a try spends: a credential the account's ceiling as well; a code
    // (or a request for one) only its address's count, since codes have
    // limits of their own per account.
    enum class Scope { Credential, Code };

    explicit LoginThrottle(LoginCountStore &store);

    // 0 when the try may go ahead, its failure then counted already; else
    // the seconds to wait, and nothing is counted.
    qint64 reserveTry(const QString &email, const QString &addressGroup, qint64 nowMs, Scope scope);
    // A right try: its failure is given back, the pair cleared and the
    // address made known to the account.
    void recordSuccess(const QString &email, const QString &addressGroup, qint64 nowMs,
                       Scope scope);

private:
    static qint64 waitMs(const LoginCounts &counts, qint64 nowMs, Scope scope);
    void forgetOldNowAndThen(qint64 nowMs);

    LoginCountStore &m_store;
    QAtomicInteger<qint64> m_lastForgetMs = 0;
};
