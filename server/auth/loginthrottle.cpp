#include "loginthrottle.h"

#include "logincountstore.h"

#include <algorithm>

namespace {

constexpr qint64 kFailureCostMs = LoginThrottle::kAccountRefillMs / LoginThrottle::kAccountCeiling;
constexpr qint64 kFullAccountCreditMs = LoginThrottle::kAccountRefillMs;
// Old counts are swept from the database at most this often per instance.
constexpr qint64 kForgetEveryMs = 60 * 1000;

qint64 secondsRoundedUp(qint64 ms)
{
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

// The wait that the n-th failure of a pair imposes: none for the free ones,
// then doubling up to the longest.
qint64 holdAfter(int failures)
{
    if (failures < LoginThrottle::kFreeFailures)
        return 0;
    qint64 wait = LoginThrottle::kFirstWaitMs;
    for (int i = LoginThrottle::kFreeFailures; i < failures && wait < LoginThrottle::kLongestWaitMs;
         ++i)
        wait *= 2;
    return std::min(wait, LoginThrottle::kLongestWaitMs);
}

QString accountKey(const QString &email)
{
    return email.toCaseFolded();
}

QString pairKey(const QString &email, const QString &peer)
{
    return email.toCaseFolded() + u'\n' + peer;
}

// What the account still owes of its spent failures, after the refill since.
qint64 owedMs(const LoginAccountRecord &account, qint64 nowMs)
{
    return std::max<qint64>(0, account.spentMs - std::max<qint64>(0, nowMs - account.updatedMs));
}

bool isKnownAddress(const LoginPairRecord &pair, qint64 nowMs)
{
    return pair.lastSuccessMs >= 0 && nowMs - pair.lastSuccessMs < LoginThrottle::kKnownAddressMs;
}

} // namespace

LoginThrottle::LoginThrottle(LoginCountStore &store)
    : m_store(store)
{
}

qint64 LoginThrottle::secondsToWait(const QString &email, const QString &peer, qint64 nowMs)
{
    const LoginCounts counts = m_store.loginCounts(pairKey(email, peer), accountKey(email));
    qint64 waitMs = counts.pair.heldUntilMs - nowMs;
    const qint64 credit = kFullAccountCreditMs - owedMs(counts.account, nowMs);
    if (credit < kFailureCostMs && !isKnownAddress(counts.pair, nowMs))
        waitMs = std::max(waitMs, kFailureCostMs - credit);
    return secondsRoundedUp(waitMs);
}

void LoginThrottle::recordFailure(const QString &email, const QString &peer, qint64 nowMs)
{
    forgetOldNowAndThen(nowMs);
    m_store.changeLoginCounts(
        pairKey(email, peer), accountKey(email), [nowMs](LoginCounts &counts) {
            LoginPairRecord &pair = counts.pair;
            if (nowMs - pair.lastFailureMs >= kForgetPairMs)
                pair.failures = 0;
            ++pair.failures;
            pair.lastFailureMs = nowMs;
            pair.heldUntilMs = nowMs + holdAfter(pair.failures);
            counts.account = {
                std::min(kFullAccountCreditMs, owedMs(counts.account, nowMs) + kFailureCostMs),
                nowMs};
        });
}

void LoginThrottle::recordSuccess(const QString &email, const QString &peer, qint64 nowMs)
{
    m_store.putLoginSuccess(pairKey(email, peer), nowMs);
}

void LoginThrottle::forgetOldNowAndThen(qint64 nowMs)
{
    const qint64 last = m_lastForgetMs.loadRelaxed();
    if (nowMs - last < kForgetEveryMs || !m_lastForgetMs.testAndSetRelaxed(last, nowMs))
        return;
    m_store.forgetLoginCounts(nowMs - kForgetPairMs, nowMs - kKnownAddressMs, nowMs);
}
