#pragma once

#include "mailmessage.h"
#include "outboxwriter.h"
#include "smtpsender.h"

#include <optional>

// Sends the server's mail: through SMTP when configured, otherwise into the
// outbox folder. Every delivery and every failure is logged (never a secret).
class Mailer
{
public:
    Mailer(QString fromAddress, std::optional<SmtpSender> smtp, OutboxWriter outbox);

    bool prepare(QString *error);
    bool send(const QString &to, const QString &subject, const QString &body) const;

private:
    QString m_from;
    std::optional<SmtpSender> m_smtp;
    OutboxWriter m_outbox;
};
