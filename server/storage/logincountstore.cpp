/*
 * Keeps two rows of counts for a login attempt, one under the pair key and one under the account
 * key. Changes go through a read, a caller's decision and a write inside one transaction, while
 * plain reads use the same SELECTs without a lock clause. Old rows are deleted separately, by age.
 */
#include "logincountstore.h"

#include "sqldialect.h"
#include "statementrunner.h"
#include "writetransaction.h"

#include <QSqlQuery>

LoginCountStore::LoginCountStore(StatementRunner &sql)
    : m_sql(sql)
{
}

// The lock text is appended to both SELECTs, so it must be a clause that can end one; empty, it
// makes them plain reads.
LoginCounts LoginCountStore::loginCounts(const QString &pairKey, const QString &accountKey,
                                         const QString &lock)
{
    LoginCounts counts;
    QSqlQuery pair =
        m_sql.run(QStringLiteral("SELECT failures, last_failure_ms, held_until_ms, "
                                 "last_success_ms FROM login_pairs WHERE pair_key = ?") +
                      lock,
                  {pairKey});
    if (pair.next())
        counts.pair = {pair.value(0).toInt(), pair.value(1).toLongLong(),
                       pair.value(2).toLongLong(), pair.value(3).toLongLong()};
    // Ends the first read before the next statement runs on the same runner.
    pair.finish();
    QSqlQuery account = m_sql.run(QStringLiteral("SELECT spent_ms, updated_ms FROM login_accounts "
                                                 "WHERE account_key = ?") +
                                      lock,
                                  {accountKey});
    if (account.next())
        counts.account = {account.value(0).toLongLong(), account.value(1).toLongLong()};
    return counts;
}

LoginCounts LoginCountStore::loginCounts(const QString &pairKey, const QString &accountKey)
{
    return loginCounts(pairKey, accountKey, QString());
}

// The rows are made first, so that there is always a row to hold: instances
// counting the same pair at once then take turns and lose no failure.
void LoginCountStore::changeLoginCounts(const QString &pairKey, const QString &accountKey,
                                        const std::function<bool(LoginCounts &)> &change)
{
    WriteTransaction transaction(m_sql);
    m_sql.run(QStringLiteral("INSERT INTO login_pairs (pair_key) VALUES (?) "
                             "ON CONFLICT (pair_key) DO NOTHING"),
              {pairKey});
    m_sql.run(QStringLiteral("INSERT INTO login_accounts (account_key) VALUES (?) "
                             "ON CONFLICT (account_key) DO NOTHING"),
              {accountKey});
    // The counts are read with the dialect's row lock, and only after the inserts, so the decision
    // rests on rows held until the transaction ends.
    LoginCounts counts = loginCounts(pairKey, accountKey, m_sql.dialect().lockRows);
    // The callback edits counts in place while the transaction is open, so other instances may
    // wait for as long as it takes. On false, neither UPDATE nor commit() is reached.
    if (!change(counts))
        return;
    m_sql.run(QStringLiteral("UPDATE login_pairs SET failures = ?, last_failure_ms = ?, "
                             "held_until_ms = ?, last_success_ms = ? WHERE pair_key = ?"),
              {counts.pair.failures, counts.pair.lastFailureMs, counts.pair.heldUntilMs,
               counts.pair.lastSuccessMs, pairKey});
    m_sql.run(QStringLiteral("UPDATE login_accounts SET spent_ms = ?, updated_ms = ? "
                             "WHERE account_key = ?"),
              {counts.account.spentMs, counts.account.updatedMs, accountKey});
    transaction.commit();
}

void LoginCountStore::forgetLoginCounts(qint64 failedBeforeMs, qint64 succeededBeforeMs,
                                        qint64 nowMs)
{
    WriteTransaction transaction(m_sql);
    // Both times must be strictly older. With limits 1000 and 500, a pair that failed at 900 and
    // succeeded at 500 stays, because 500 < 500 is false.
    m_sql.run(
        QStringLiteral("DELETE FROM login_pairs WHERE last_failure_ms < ? AND last_success_ms < ?"),
        {failedBeforeMs, succeededBeforeMs});
    // The spent time is earned back at one millisecond per millisecond: with spent_ms 3000 and
    // updated_ms 10000 the row goes once nowMs reaches 13000.
    m_sql.run(QStringLiteral("DELETE FROM login_accounts WHERE spent_ms + updated_ms <= ?"),
              {nowMs});
    transaction.commit();
}
