#pragma once

#include <QString>
#include <QStringList>

// openssl's key options for a P-256 key, the kind the server is given in tests.
QStringList EcKeyArgs();

// Writes a self-signed certificate FOLDER/NAME.pem and its key FOLDER/NAME.key
// with openssl, valid for two days and named for HOST (a DNS name or an IP
// address) in the subject and the subject alternative name. Says why on failure.
bool MakeTestCertificate(const QString &folder, const QString &name, const QString &host,
                         const QStringList &keyArgs = EcKeyArgs());
