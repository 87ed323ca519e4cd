#include "loginthrottle.h"

#include <algorithm>

namespace {

constexpr qint64 kFailureCostMs = LoginThrottle::kAccountRefillMs / LoginThrottle::kAccountCeiling;
constexpr qint64 kFullAccountCreditMs = LoginThrottle::kAccountRefillMs;
constexpr qsizetype kPruneAbove = 100000;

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

} // namespace

QString LoginThrottle::accountKey(const QString &email)
{
    return email.toCaseFolded();
}

QString LoginThrottle::pairKey(const QString &email, const QString &peer)
{
    return email.toCaseFolded() + u'\n' + peer;
}

qint64 LoginThrottle::accountCreditMs(const QString &key, qint64 nowMs) const
{
    const auto found = m_accounts.constFind(key);
    if (found == m_accounts.cend())
        return kFullAccountCreditMs;
    return std::min(kFullAccountCreditMs,
                    found->creditMs + std::max<qint64>(0, nowMs - found->updatedMs));
}

bool LoginThrottle::isKnownAddress(const QString &pair, qint64 nowMs) const
{
    const auto found = m_pairs.constFind(pair);
    return found != m_pairs.cend() && found->lastSuccessMs >= 0 &&
           nowMs - found->lastSuccessMs < kKnownAddressMs;
}

qint64 LoginThrottle::secondsToWait(const QString &email, const QString &peer, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    const QString pair = pairKey(email, peer);
    qint64 waitMs = 0;
    if (const auto found = m_pairs.constFind(pair); found != m_pairs.cend())
        waitMs = found->heldUntilMs - nowMs;
    const qint64 credit = accountCreditMs(accountKey(email), nowMs);
    if (credit < kFailureCostMs && !isKnownAddress(pair, nowMs))
        waitMs = std::max(waitMs, kFailureCostMs - credit);
    return secondsRoundedUp(waitMs);
}

void LoginThrottle::recordFailure(const QString &email, const QString &peer, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    if (m_pairs.size() + m_accounts.size() > kPruneAbove)
        forgetOld(nowMs);
    Pair &pair = m_pairs[pairKey(email, peer)];
    if (nowMs - pair.lastFailureMs >= kForgetPairMs)
        pair.failures = 0;
    ++pair.failures;
    pair.lastFailureMs = nowMs;
    pair.heldUntilMs = nowMs + holdAfter(pair.failures);

    const QString account = accountKey(email);
    const qint64 credit = accountCreditMs(account, nowMs);
    m_accounts.insert(account, {std::max<qint64>(0, credit - kFailureCostMs), nowMs});
}

void LoginThrottle::recordSuccess(const QString &email, const QString &peer, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    m_pairs.insert(pairKey(email, peer), Pair{0, 0, 0, nowMs});
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        const bool known = it->lastSuccessMs >= 0 && nowMs - it->lastSuccessMs < kKnownAddressMs;
        if (!known && nowMs - it->lastFailureMs >= kForgetPairMs)
            it = m_pairs.erase(it);
        else
            ++it;
    }
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        if (it->creditMs + (nowMs - it->updatedMs) >= kFullAccountCreditMs)
            it = m_accounts.erase(it);
        else
            ++it;
    }
}
