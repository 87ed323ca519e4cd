/*
 * Decides whether a login try may go ahead, from counts that the store keeps per e-mail and
 * address pair and per account. reserveTry computes the wait and, when there is none, books the
 * try as a failure within the same store change; recordSuccess later undoes that booking. The
 * account's count is a debt in milliseconds that shrinks as time passes, so no timer has to refill
 * it.
 */
#include "loginthrottle.h"

#include "logincountstore.h"

#include <algorithm>

namespace {

// One failure costs 3600000 / 100 = 36000 ms of the account's credit.
constexpr qint64 kFailureCostMs = LoginThrottle::kAccountRefillMs / LoginThrottle::kAccountCeiling;
constexpr qint64 kFullAccountCreditMs = LoginThrottle::kAccountRefillMs;
// Old counts are swept from the database at most this often per instance.
constexpr qint64 kForgetEveryMs = 60 * 1000;

qint64 secondsRoundedUp(qint64 ms)
{
    // A wait of 1 ms becomes 1 second, so a held try is not reported as 0, which means go ahead.
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

// The wait that the n-th failure of a pair imposes: none for the free ones,
// then doubling up to the longest.
qint64 holdAfter(int failures)
{
    if (failures < LoginThrottle::kFreeFailures)
        return 0;
    // The fifth failure gives 30 s, the sixth 60 s, and the twelfth would give 3840 s but is cut
    // to 3600 s. Stopping the loop at the cap also keeps a large count from overflowing.
    qint64 wait = LoginThrottle::kFirstWaitMs;
    for (int i = LoginThrottle::kFreeFailures; i < failures && wait < LoginThrottle::kLongestWaitMs;
         ++i)
        wait *= 2;
    return std::min(wait, LoginThrottle::kLongestWaitMs);
}

QString accountKey(const QString &email)
{
    // Case folding lets differently cased spellings of an e-mail share one count.
    return email.toCaseFolded();
}

QString pairKey(const QString &email, const QString &addressGroup)
{
    return email.toCaseFolded() + u'\n' + addressGroup;
}

// What the account still owes of its spent failures, after the refill since.
qint64 owedMs(const LoginAccountRecord &account, qint64 nowMs)
{
    // The inner max keeps a clock that went back from adding debt. With 72000 ms spent and 50000
    // ms gone by, 22000 ms are owed.
    return std::max<qint64>(0, account.spentMs - std::max<qint64>(0, nowMs - account.updatedMs));
}

bool isKnownAddress(const LoginPairRecord &pair, qint64 nowMs)
{
    // A negative lastSuccessMs counts as no success.
    return pair.lastSuccessMs >= 0 && nowMs - pair.lastSuccessMs < LoginThrottle::kKnownAddressMs;
}

void countFailure(LoginCounts &counts, qint64 nowMs, LoginThrottle::Scope scope)
{
    LoginPairRecord &pair = counts.pair;
    // After a quiet day the pair starts again, so this failure becomes its first.
    if (nowMs - pair.lastFailureMs >= LoginThrottle::kForgetPairMs)
        pair.failures = 0;
    ++pair.failures;
    pair.lastFailureMs = nowMs;
    pair.heldUntilMs = nowMs + holdAfter(pair.failures);
    if (scope == LoginThrottle::Scope::Credential)
        counts.account = {
            std::min(kFullAccountCreditMs, owedMs(counts.account, nowMs) + kFailureCostMs), nowMs};
}

void countSuccess(LoginCounts &counts, qint64 nowMs, LoginThrottle::Scope scope)
{
    counts.pair = {0, 0, 0, nowMs};
    // Gives back one failure's cost only; what other failures spent on the account stays owed,
    // while the pair is cleared whole.
    if (scope == LoginThrottle::Scope::Credential)
        counts.account = {std::max<qint64>(0, owedMs(counts.account, nowMs) - kFailureCostMs),
                          nowMs};
}

} // namespace

LoginThrottle::LoginThrottle(LoginCountStore &store)
    : m_store(store)
{
}

qint64 LoginThrottle::waitMs(const LoginCounts &counts, qint64 nowMs, Scope scope)
{
    qint64 wait = counts.pair.heldUntilMs - nowMs;
    // With 3590000 ms owed the credit is 10000 ms, less than one failure costs, so the wait is at
    // least 26000 ms. A known address skips this but not its own pair's hold.
    const qint64 credit = kFullAccountCreditMs - owedMs(counts.account, nowMs);
    if (scope == Scope::Credential && credit < kFailureCostMs &&
        !isKnownAddress(counts.pair, nowMs))
        wait = std::max(wait, kFailureCostMs - credit);
    return std::max<qint64>(0, wait);
}

qint64 LoginThrottle::reserveTry(const QString &email, const QString &addressGroup, qint64 nowMs,
                                 Scope scope)
{
    forgetOldNowAndThen(nowMs);
    qint64 wait = 0;
    m_store.changeLoginCounts(pairKey(email, addressGroup), accountKey(email),
                              [&wait, nowMs, scope](LoginCounts &counts) {
                                  wait = waitMs(counts, nowMs, scope);
                                  // A refused try leaves the counts untouched, so asking again
                                  // during a wait does not lengthen it.
                                  if (wait > 0)
                                      return false;
                                  countFailure(counts, nowMs, scope);
                                  return true;
                              });
    return secondsRoundedUp(wait);
}

void LoginThrottle::recordSuccess(const QString &email, const QString &addressGroup, qint64 nowMs,
                                  Scope scope)
{
    m_store.changeLoginCounts(pairKey(email, addressGroup), accountKey(email),
                              [nowMs, scope](LoginCounts &counts) {
                                  countSuccess(counts, nowMs, scope);
                                  return true;
                              });
}

void LoginThrottle::forgetOldNowAndThen(qint64 nowMs)
{
    const qint64 last = m_lastForgetMs.loadRelaxed();
    // When threads read the same last time, the exchange succeeds for one of them, and that one
    // sweeps.
    if (nowMs - last < kForgetEveryMs || !m_lastForgetMs.testAndSetRelaxed(last, nowMs))
        return;
    m_store.forgetLoginCounts(nowMs - kForgetPairMs, nowMs - kKnownAddressMs, nowMs);
}
