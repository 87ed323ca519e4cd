#pragma once

#include <QByteArray>
#include <QString>

// One plain-text mail, rendered as an RFC 5322 message.
struct MailMessage
{
    QString from;
    QString to;
    QString subject;
    QString body;

    QByteArray render() const;
    // True when the address is safe to put into a header: one "@", no blanks,
    // control characters or list separators.
    static bool isUsableAddress(const QString &address);
};
