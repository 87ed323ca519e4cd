/*
 * Routes each message one of two ways: into the queue store once useQueue() has been called, or
 * else straight into the outbox. The store pointer decides, and both pointers are borrowed, so
 * store and sender must outlive their use here.
 */
#include "mailer.h"

#include "mailqueuesender.h"
#include "mailqueuestore.h"
#include "serverlog.h"

#include <QDateTime>

Mailer::Mailer(QString fromAddress, OutboxWriter outbox)
    : m_from(std::move(fromAddress))
    , m_outbox(std::move(outbox))
{
}

void Mailer::useQueue(MailQueueStore &store, MailQueueSender &sender)
{
    m_store = &store;
    m_sender = &sender;
}

bool Mailer::prepare(QString *error)
{
    // With a queue in use the outbox is never written, so its folder need not be usable.
    return m_store || m_outbox.prepare(error);
}

bool Mailer::send(const QString &to, const QString &subject, const QString &body, qint64 expiresAt,
                  const QString &codeReference) const
{
    if (m_store) {
        // Stored before the sender is woken, so that it finds the message.
        m_store->queueMail(QueuedMail{0, to, subject, body, expiresAt, 0, codeReference},
                           QDateTime::currentSecsSinceEpoch());
        m_sender->wake();
        ServerLog::line(QStringLiteral("mail \"%1\" to %2 queued").arg(subject, to));
        return true;
    }
    QString error;
    const QString path = m_outbox.write(MailMessage{m_from, to, subject, body}, &error);
    if (!path.isEmpty()) {
        ServerLog::line(QStringLiteral("mail \"%1\" to %2 written to %3").arg(subject, to, path));
        return true;
    }
    ServerLog::line(QStringLiteral("mail \"%1\" to %2 failed: %3").arg(subject, to, error));
    return false;
}
