#include "mailer.h"

#include "serverlog.h"

Mailer::Mailer(QString fromAddress, std::optional<SmtpSender> smtp, OutboxWriter outbox)
    : m_from(std::move(fromAddress))
    , m_smtp(std::move(smtp))
    , m_outbox(std::move(outbox))
{
}

bool Mailer::prepare(QString *error)
{
    return m_smtp.has_value() || m_outbox.prepare(error);
}

bool Mailer::send(const QString &to, const QString &subject, const QString &body) const
{
    const MailMessage message{m_from, to, subject, body};
    QString error;
    if (m_smtp) {
        if (m_smtp->send(message, &error)) {
            ServerLog::line(QStringLiteral("mail \"%1\" sent to %2").arg(subject, to));
            return true;
        }
    } else {
        const QString path = m_outbox.write(message, &error);
        if (!path.isEmpty()) {
            ServerLog::line(
                QStringLiteral("mail \"%1\" to %2 written to %3").arg(subject, to, path));
            return true;
        }
    }
    ServerLog::line(QStringLiteral("mail \"%1\" to %2 failed: %3").arg(subject, to, error));
    return false;
}
