#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class SessionStore;

// Session tokens handed out at login. The token is random; only its hash is
// stored, bound to one user. A session ends after a day without use.
class SessionRegistry
{
public:
    static constexpr qint64 kIdleSeconds = 24 * 3600;

    explicit SessionRegistry(SessionStore &store);

    QString open(int userId, qint64 now);
    std::optional<int> userOf(const QString &token, qint64 now);
    // Throws MethodError unless the token is a live session of that user.
    void require(const QString &token, int userId, qint64 now);
    void endAllBut(int userId, const QString &keptToken);
    // Ends that session; an unknown, expired or empty token is no error.
    void end(const QString &token);

    static QByteArray tokenHash(const QString &token);

private:
    SessionStore &m_store;
};
