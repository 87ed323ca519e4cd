/*
 * Keeps each session as a row found by its token hash. The caller supplies the clock and the idle
 * cutoff, and expiry is lazy: an idle row stays until sessionUser() looks it up and deletes it.
 */
#include "sessionstore.h"

#include "rowcursor.h"
#include "statementrunner.h"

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
    int userId = 0;
    // Declared outside the block so that the cursor is gone before the DELETE or UPDATE below:
    // nothing else may run on the connection while it is open.
    qint64 lastUsed = 0;
    {
        // Every call asks this: a statement prepared once per connection.
        const std::unique_ptr<RowCursor> found = m_sql.readInPlace(
            QStringLiteral("SELECT user_id, last_used FROM sessions WHERE token_hash = ?"), {key});
        if (!found->next())
            return std::nullopt;
        userId = int(found->integer(0));
        lastUsed = found->integer(1);
    }
    if (lastUsed < idleCutoff) {
        m_sql.run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {key});
        return std::nullopt;
    }
    // With now at 1000, a last_used of 940 is left alone and 939 becomes 1000. The stored time can
    // thus lag the real last use by up to 60 seconds.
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
    // The hash is the table's primary key, so at most one row matches.
    m_sql.run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"),
              {QString::fromLatin1(tokenHash)});
}
