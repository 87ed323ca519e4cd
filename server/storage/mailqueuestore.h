#pragma once

#include "vaultrecords.h"

#include <optional>

class SealingKey;
class StatementRunner;

// The mail queue, shared by the instances on one database: a message is
// durable once queueMail() returns. Its body is sealed with the vault key.
class MailQueueStore
{
public:
    MailQueueStore(StatementRunner &sql, SealingKey &key);

    qint64 queueMail(const QueuedMail &mail, qint64 now);
    // Takes the oldest message due for delivery: it is not due again for
    // claimSeconds, here or on another instance. Messages past their expiry,
    // or whose body no longer opens (the key was rotated), are dropped on the
    // way and logged.
    std::optional<QueuedMail> nextDueMail(qint64 now, qint64 claimSeconds);
    // When the next queued message falls due; nothing when the queue is empty.
    std::optional<qint64> nextMailDueAt();
    void mailDelivered(qint64 mailId);
    void mailDeferred(qint64 mailId, int attempts, qint64 nextAttemptAt);

private:
    StatementRunner &m_sql;
    SealingKey &m_key;
};
