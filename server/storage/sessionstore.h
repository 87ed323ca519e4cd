#pragma once

#include <QByteArray>
#include <optional>

class StatementRunner;

// Sessions by the hash of their token, each bound to one user.
class SessionStore
{
public:
    explicit SessionStore(StatementRunner &sql);

    void addSession(const QByteArray &tokenHash, int userId, qint64 now);
    // The session's user when it was used at or after idleCutoff; marks it used.
    std::optional<int> sessionUser(const QByteArray &tokenHash, qint64 idleCutoff, qint64 now);
    // Ends the user's sessions, except the one given (may be empty).
    void endSessions(int userId, const QByteArray &keepTokenHash = {});
    // Ends the one session with that token hash; nothing when there is none.
    void endSession(const QByteArray &tokenHash);

private:
    StatementRunner &m_sql;
};
