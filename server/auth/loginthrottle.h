#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

// Slows down guessing of credentials: per e-mail and per peer address a
// burst of kBurst failed tries, then one more per kRefillMs. Kept in memory
// and shared by all worker threads.
class LoginThrottle
{
public:
    static constexpr int kBurst = 10;
    static constexpr qint64 kRefillMs = 60 * 1000;

    // Seconds to wait before the next try is allowed; 0 when allowed now.
    qint64 secondsToWait(const QString &email, const QString &peer, qint64 nowMs);
    void recordFailure(const QString &email, const QString &peer, qint64 nowMs);
    // A right credential clears the e-mail's record (not the peer's).
    void recordSuccess(const QString &email);

private:
    // Credit in milliseconds: a try costs kRefillMs, time earns it back.
    struct Bucket
    {
        qint64 creditMs = 0;
        qint64 updatedMs = 0;
    };

    qint64 creditOf(const QString &key, qint64 nowMs) const;
    void spend(const QString &key, qint64 nowMs);
    void forgetRefilled(qint64 nowMs);

    QMutex m_mutex;
    QHash<QString, Bucket> m_buckets;
};
