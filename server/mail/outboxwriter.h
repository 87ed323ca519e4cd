#pragma once

#include "mailmessage.h"

#include <QString>

// Delivers mail as .eml files into a folder, for installations without an
// SMTP server: whoever runs the server reads the codes from there.
class OutboxWriter
{
public:
    explicit OutboxWriter(QString folder);

    bool prepare(QString *error); // creates the folder
    // The path of the written file, or empty with an error text.
    QString write(const MailMessage &message, QString *error) const;

private:
    QString m_folder;
};
