/*
 * Has the openssl command line tool make a key and a self-signed certificate in one blocking call,
 * with the key options supplied by the caller.
 */
#include "testcertificate.h"

#include <QHostAddress>
#include <QProcess>
#include <QtGlobal>

QStringList EcKeyArgs()
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1")};
}

bool MakeTestCertificate(const QString &folder, const QString &name, const QString &host,
                         const QStringList &keyArgs)
{
    const QString altName =
        QHostAddress(host).isNull() ? QStringLiteral("DNS:") + host : QStringLiteral("IP:") + host;
    const QString base = folder + u'/' + name;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Without -nodes openssl would ask for a passphrase to encrypt the key.
    openssl.start(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + keyArgs +
                      QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                  base + QStringLiteral(".key"), QStringLiteral("-out"),
                                  base + QStringLiteral(".pem"), QStringLiteral("-days"),
                                  QStringLiteral("2"), QStringLiteral("-subj"),
                                  QStringLiteral("/CN=") + host, QStringLiteral("-addext"),
                                  QStringLiteral("subjectAltName=") + altName});
    // A missing openssl program ends here too, because waitForFinished() is false for a process
    // that never started.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAll().constData());
        return false;
    }
    return true;
}
