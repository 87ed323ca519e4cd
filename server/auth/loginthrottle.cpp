#include "loginthrottle.h"

#include <algorithm>

namespace {

constexpr qint64 kFullCreditMs = LoginThrottle::kBurst * LoginThrottle::kRefillMs;
constexpr qsizetype kPruneAbove = 10000;

QString emailKey(const QString &email)
{
    return QStringLiteral("mail:") + email.toCaseFolded();
}

QString peerKey(const QString &peer)
{
    return QStringLiteral("peer:") + peer;
}

} // namespace

qint64 LoginThrottle::creditOf(const QString &key, qint64 nowMs) const
{
    const auto found = m_buckets.constFind(key);
    if (found == m_buckets.cend())
        return kFullCreditMs;
    return std::min(kFullCreditMs, found->creditMs + std::max<qint64>(0, nowMs - found->updatedMs));
}

qint64 LoginThrottle::secondsToWait(const QString &email, const QString &peer, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    const qint64 credit =
        std::min(creditOf(emailKey(email), nowMs), creditOf(peerKey(peer), nowMs));
    if (credit >= kRefillMs)
        return 0;
    return (kRefillMs - credit + 999) / 1000;
}

void LoginThrottle::recordFailure(const QString &email, const QString &peer, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    if (m_buckets.size() > kPruneAbove)
        forgetRefilled(nowMs);
    spend(emailKey(email), nowMs);
    spend(peerKey(peer), nowMs);
}

void LoginThrottle::recordSuccess(const QString &email)
{
    const QMutexLocker locker(&m_mutex);
    m_buckets.remove(emailKey(email));
}

void LoginThrottle::spend(const QString &key, qint64 nowMs)
{
    const qint64 credit = creditOf(key, nowMs);
    m_buckets.insert(key, {std::max<qint64>(0, credit - kRefillMs), nowMs});
}

void LoginThrottle::forgetRefilled(qint64 nowMs)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (it->creditMs + (nowMs - it->updatedMs) >= kFullCreditMs)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
