#pragma once

#include "mailmessage.h"

#include <QString>

// Sends mail through an SMTP server with libcurl. The password is handed to
// libcurl only and never written anywhere.
class SmtpSender
{
public:
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kTotalTimeoutSeconds = 30;

    SmtpSender(QString url, QString user, QString password);

    bool send(const MailMessage &message, QString *error) const;

private:
    QString m_url;
    QString m_user;
    QString m_password;
};
