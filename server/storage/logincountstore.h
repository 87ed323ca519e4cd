#pragma once

#include "vaultrecords.h"

#include <QString>
#include <functional>

class StatementRunner;

// The login throttle's counts: per account and client address, and per
// account. Times are milliseconds since the epoch.
class LoginCountStore
{
public:
    explicit LoginCountStore(StatementRunner &sql);

    // The counts for one account and client address, and for the account;
    // rows not yet made read as their defaults.
    LoginCounts loginCounts(const QString &pairKey, const QString &accountKey);
    // Reads both counts and lets change decide on them in one transaction
    // that holds them until it ends; what change leaves is stored when it
    // answers true.
    void changeLoginCounts(const QString &pairKey, const QString &accountKey,
                           const std::function<bool(LoginCounts &)> &change);
    // Drops pairs without a failure or success since those times, and
    // accounts whose spent failures have all been earned back by now.
    void forgetLoginCounts(qint64 failedBeforeMs, qint64 succeededBeforeMs, qint64 nowMs);

private:
    LoginCounts loginCounts(const QString &pairKey, const QString &accountKey, const QString &lock);

    StatementRunner &m_sql;
};
