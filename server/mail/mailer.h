#pragma once

#include "mailmessage.h"
#include "outboxwriter.h"

class MailQueueSender;
class MailQueueStore;

// Sends the server's mail. With SMTP configured a message is put into the
// durable mail queue and send() returns at once; the queue's sender delivers
// it. Otherwise it is written into the outbox folder at once (a local file
// cannot keep a caller waiting). Every delivery and failure is logged (never
// a secret).
class Mailer
{
public:
    Mailer(QString fromAddress, OutboxWriter outbox);
    // From now on through this queue, kept in store.
    void useQueue(MailQueueStore &store, MailQueueSender &sender);

    bool prepare(QString *error);
    // True once the message is queued or written; expiresAt (seconds since
    // the epoch) is when a queued message that could not go out is dropped,
    // and a queued message carrying a code (codeReference, see CodeIssuer) is
    // dropped once that code is replaced or used.
    bool send(const QString &to, const QString &subject, const QString &body, qint64 expiresAt,
              const QString &codeReference = {}) const;

private:
    QString m_from;
    OutboxWriter m_outbox;
    MailQueueStore *m_store = nullptr;
    MailQueueSender *m_sender = nullptr;
};
