#pragma once

#include <QList>
#include <QtGlobal>

class StatementRunner;

// What an account has spent of its codes lately: code mails and wrong code
// attempts, each a row with its time, counted against limits per account
// that every instance on the database shares. Times are milliseconds since
// the epoch.
class CodeLimitStore
{
public:
    enum class Kind { Mail, WrongAttempt };

    // At most `most` events of a kind within `lengthMs` before now.
    struct Window
    {
        qint64 lengthMs;
        int most;
    };

    // An event taken (eventId set), or the wait until every window has room.
    struct Take
    {
        qint64 eventId = 0;
        qint64 waitMs = 0;
    };

    explicit CodeLimitStore(StatementRunner &sql);

    // In one transaction that holds the account: when every window has room,
    // records an event at nowMs; events older than the longest window are
    // dropped on the way.
    Take take(int userId, Kind kind, qint64 nowMs, const QList<Window> &windows);
    // Gives back an event taken, as if it had not happened.
    void giveBack(qint64 eventId);

private:
    qint64 waitForRoom(int userId, Kind kind, qint64 nowMs, const Window &window);

    StatementRunner &m_sql;
};
