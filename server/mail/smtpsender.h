#pragma once

#include "mailmessage.h"

#include <QString>
#include <functional>

// Sends mail through an SMTP server with libcurl. The password is handed to
// libcurl only and never written anywhere. smtp:// goes on only after
// STARTTLS unless the relay is declared plain.
class SmtpSender
{
public:
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kTotalTimeoutSeconds = 30;

    struct Security
    {
        bool plainRelay = false;
        QString caFile; // empty: the system's authorities
    };

    SmtpSender(QString url, QString user, QString password, Security security);

    // abandon is asked about once a second while the delivery runs; once it
    // answers true the delivery stops and fails.
    bool send(const MailMessage &message, QString *error,
              const std::function<bool()> &abandon) const;

private:
    QString m_url;
    QString m_user;
    QString m_password;
    Security m_security;
};
