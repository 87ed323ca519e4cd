#include "codelimitstore.h"

#include "sqldialect.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "writetransaction.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

QString kindKey(CodeLimitStore::Kind kind)
{
    return kind == CodeLimitStore::Kind::Mail ? QStringLiteral("mail") : QStringLiteral("miss");
}

} // namespace

CodeLimitStore::CodeLimitStore(StatementRunner &sql)
    : m_sql(sql)
{
}

// The window is full: room comes when its oldest event that still counts
// against the limit leaves it.
qint64 CodeLimitStore::waitForRoom(int userId, Kind kind, qint64 nowMs, const Window &window)
{
    QSqlQuery newest = m_sql.run(QStringLiteral("SELECT at_ms FROM code_events "
                                                "WHERE user_id = ? AND kind = ? AND at_ms > ? "
                                                "ORDER BY at_ms DESC LIMIT 1 OFFSET ?"),
                                 {userId, kindKey(kind), nowMs - window.lengthMs, window.most - 1});
    const qint64 wait = newest.next() ? newest.value(0).toLongLong() + window.lengthMs - nowMs : 0;
    newest.finish();
    return std::max<qint64>(0, wait);
}

CodeLimitStore::Take CodeLimitStore::take(int userId, Kind kind, qint64 nowMs,
                                          const QList<Window> &windows)
{
    WriteTransaction transaction(m_sql);
    // Holding the account's row makes instances counting its events take turns.
    QSqlQuery account = m_sql.run(
        QStringLiteral("SELECT id FROM users WHERE id = ?") + m_sql.dialect().lockRows, {userId});
    account.finish();
    qint64 longest = 0;
    for (const Window &window : windows)
        longest = std::max(longest, window.lengthMs);
    m_sql.run(QStringLiteral("DELETE FROM code_events WHERE user_id = ? AND at_ms <= ?"),
              {userId, nowMs - longest});
    Take result;
    for (const Window &window : windows)
        result.waitMs = std::max(result.waitMs, waitForRoom(userId, kind, nowMs, window));
    if (result.waitMs > 0) {
        transaction.commit();
        return result;
    }
    QSqlQuery inserted = m_sql.run(QStringLiteral("INSERT INTO code_events (user_id, kind, at_ms) "
                                                  "VALUES (?, ?, ?) RETURNING id"),
                                   {userId, kindKey(kind), nowMs});
    if (!inserted.next())
        throw StoreError("recording a code event returned no identifier");
    result.eventId = inserted.value(0).toLongLong();
    inserted.finish();
    transaction.commit();
    return result;
}

void CodeLimitStore::giveBack(qint64 eventId)
{
    m_sql.run(QStringLiteral("DELETE FROM code_events WHERE id = ?"), {eventId});
}
