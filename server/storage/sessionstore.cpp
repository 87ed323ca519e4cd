#include "sessionstore.h"

#include "statementrunner.h"

#include <QSqlQuery>

namespace {

// Marking a session as used is a write; once a minute per session is enough.
constexpr qint64 kSessionTouchSeconds = 60;

} // namespace

SessionStore::SessionStore(StatementRunner &sql)
    : m_sql(sql)
{
}

void SessionStore::addSession(const QByteArray &tokenHash, int userId, qint64 now)
{
    m_sql.run(QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, last_used) "
                             "VALUES (?, ?, ?, ?)"),
              {QString::fromLatin1(tokenHash), userId, now, now});
}

std::optional<int> SessionStore::sessionUser(const QByteArray &tokenHash, qint64 idleCutoff,
                                             qint64 now)
{
    const QString key = QString::fromLatin1(tokenHash);
    QSqlQuery query = m_sql.run(
        QStringLiteral("SELECT user_id, last_used FROM sessions WHERE token_hash = ?"), {key});
    if (!query.next())
        return std::nullopt;
    const int userId = query.value(0).toInt();
    const qint64 lastUsed = query.value(1).toLongLong();
    query.finish();
    if (lastUsed < idleCutoff) {
        m_sql.run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {key});
        return std::nullopt;
    }
    if (lastUsed < now - kSessionTouchSeconds)
        m_sql.run(QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ?"),
                  {now, key});
    return userId;
}

void SessionStore::endSessions(int userId, const QByteArray &keepTokenHash)
{
    m_sql.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?"),
              {userId, QString::fromLatin1(keepTokenHash)});
}

void SessionStore::endSession(const QByteArray &tokenHash)
{
    m_sql.run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"),
              {QString::fromLatin1(tokenHash)});
}
