/*
 * Stores outgoing messages with sealed bodies and hands them out one at a time. Taking a message
 * only moves its due time forward; the row stays until the sender reports delivery, or gets a new
 * due time when the sender defers it. Messages that can no longer be used are deleted while
 * looking for the next one to send.
 */
#include "mailqueuestore.h"

#include "sealingkey.h"
#include "serverlog.h"
#include "sqldialect.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "writetransaction.h"

#include <QSqlQuery>

namespace {

// Mail bodies hold codes; they are sealed like entry texts, bound to their row.
FieldBinding mailBodyBinding(qint64 mailId)
{
    // The owner is 0 for every message, so the row id and the column name are what tell one body's
    // binding from another's.
    return {0, mailId, QStringLiteral("mail_body")};
}

} // namespace

MailQueueStore::MailQueueStore(StatementRunner &sql, SealingKey &key)
    : m_sql(sql)
    , m_key(key)
{
}

qint64 MailQueueStore::queueMail(const QueuedMail &mail, qint64 now)
{
    const TextSealer &texts = m_key.sealer();
    WriteTransaction transaction(m_sql);
    // The binding needs the row's id, which exists only after the INSERT. The body therefore
    // starts empty and is filled by the UPDATE below, in the same transaction, so no other
    // instance can take the message without its body.
    QSqlQuery inserted =
        m_sql.run(QStringLiteral("INSERT INTO mail_queue (recipient, subject, body, "
                                 "expires_at, next_attempt_at, code_hash) "
                                 "VALUES (?, ?, '', ?, ?, ?) RETURNING id"),
                  {mail.to, mail.subject, mail.expiresAt, now,
                   mail.codeHash.isEmpty() ? QVariant() : QVariant(mail.codeHash)});
    if (!inserted.next())
        throw StoreError("queueing a message returned no identifier");
    const qint64 mailId = inserted.value(0).toLongLong();
    inserted.finish();
    m_sql.run(QStringLiteral("UPDATE mail_queue SET body = ? WHERE id = ?"),
              {texts.seal(mailBodyBinding(mailId), mail.body), mailId});
    transaction.commit();
    return mailId;
}

// Instances share the queue: the message taken is put off for claimSeconds,
// so that no other instance sends it meanwhile, and one whose sender died
// is sent by another once that time is up.
std::optional<QueuedMail> MailQueueStore::nextDueMail(qint64 now, qint64 claimSeconds)
{
    // Each turn has its own transaction and either returns a message or deletes one, so the loop
    // ends when no due row is left to take.
    for (;;) {
        WriteTransaction transaction(m_sql);
        QSqlQuery query =
            m_sql.run(QStringLiteral("SELECT id, recipient, subject, body, expires_at, attempts, "
                                     "code_hash IS NULL OR EXISTS (SELECT 1 FROM codes "
                                     "WHERE codes.code_hash = mail_queue.code_hash) "
                                     "FROM mail_queue WHERE next_attempt_at <= ? "
                                     "ORDER BY next_attempt_at, id LIMIT 1") +
                          m_sql.dialect().claimRows,
                      {now});
        if (!query.next())
            return std::nullopt;
        // The body is filled in only once the message is accepted; the code hash stays empty for
        // the caller.
        QueuedMail mail{query.value(0).toLongLong(),
                        query.value(1).toString(),
                        query.value(2).toString(),
                        QString(),
                        query.value(4).toLongLong(),
                        query.value(5).toInt(),
                        QString()};
        const QString stored = query.value(3).toString();
        const bool codeLive = query.value(6).toBool();
        query.finish();
        // An empty reason means the message can be sent, so a body that does not open must come
        // with a reason. Expiry includes the exact second: expiresAt 100 is too late at now 100.
        QString reason;
        const std::optional<QString> body =
            m_key.sealer().open(mailBodyBinding(mail.id), stored, &reason);
        if (body && mail.expiresAt <= now)
            reason = QStringLiteral("what it carries has expired");
        else if (body && !codeLive)
            reason = QStringLiteral("its code was replaced or used");
        if (reason.isEmpty()) {
            // Taken at 1000 with claimSeconds 60, the message is due again at 1060. The attempts
            // are left for mailDeferred() to set.
            m_sql.run(QStringLiteral("UPDATE mail_queue SET next_attempt_at = ? WHERE id = ?"),
                      {now + claimSeconds, mail.id});
            transaction.commit();
            mail.body = *body;
            return mail;
        }
        m_sql.run(QStringLiteral("DELETE FROM mail_queue WHERE id = ?"), {mail.id});
        transaction.commit();
        ServerLog::line(QStringLiteral("mail \"%1\" to %2 dropped undelivered: %3")
                            .arg(mail.subject, mail.to, reason));
    }
}

std::optional<qint64> MailQueueStore::nextMailDueAt()
{
    QSqlQuery query = m_sql.run(QStringLiteral("SELECT MIN(next_attempt_at) FROM mail_queue"));
    // MIN over an empty table still gives one row, holding NULL, so both tests are needed.
    if (!query.next() || query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Must be called before the claim runs out, or the message falls due again and may be sent twice.
void MailQueueStore::mailDelivered(qint64 mailId)
{
    m_sql.run(QStringLiteral("DELETE FROM mail_queue WHERE id = ?"), {mailId});
}

// Takes the new total of attempts, not an increment.
void MailQueueStore::mailDeferred(qint64 mailId, int attempts, qint64 nextAttemptAt)
{
    m_sql.run(
        QStringLiteral("UPDATE mail_queue SET attempts = ?, next_attempt_at = ? WHERE id = ?"),
        {attempts, nextAttemptAt, mailId});
}
