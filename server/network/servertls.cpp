/*
 * Builds the listener's TLS configuration from two PEM files and puts its certificate into words
 * for the log. load() goes step by step, TLS support, certificate chain, key, then the match
 * between the two, and stops at the first failure with a reason in *error. That text is written
 * only on failure, so it means something only when the result is empty.
 */
#include "servertls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace ServerTls {
namespace {

// An empty file is no error here; it yields empty bytes, and load() then reports that no
// certificate or key was found in it.
std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

QSslKey privateKey(const QByteArray &pem)
{
    // QSslKey has to be told the algorithm before it parses, so each kind is tried until one gives
    // a key. A null key means that none fitted, as with a key that needs a passphrase.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

std::optional<QSslConfiguration> load(const QString &certificatePath, const QString &keyPath,
                                      QString *error)
{
    // Asked first, because without a TLS library the later steps would put the blame on the files.
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available: no usable TLS library");
        return std::nullopt;
    }
    QString readError;
    const auto certificateBytes = readFile(certificatePath, &readError);
    if (!certificateBytes) {
        *error = QStringLiteral("--tls-cert: %1").arg(readError);
        return std::nullopt;
    }
    QList<QSslCertificate> chain = QSslCertificate::fromData(*certificateBytes, QSsl::Pem);
    // With null entries gone, the emptiness test below also guarantees that constFirst() is a real
    // certificate.
    chain.removeIf([](const QSslCertificate &certificate) { return certificate.isNull(); });
    if (chain.isEmpty()) {
        *error = QStringLiteral("--tls-cert: no PEM certificate in %1").arg(certificatePath);
        return std::nullopt;
    }
    const auto keyBytes = readFile(keyPath, &readError);
    if (!keyBytes) {
        *error = QStringLiteral("--tls-key: %1").arg(readError);
        return std::nullopt;
    }
    const QSslKey key = privateKey(*keyBytes);
    if (key.isNull()) {
        *error = QStringLiteral("--tls-key: no unencrypted PEM private key in %1").arg(keyPath);
        return std::nullopt;
    }
    // A cheap check for a swapped file; a key of the same kind that does not
    // belong to the certificate shows as failed handshakes in the log.
    const QSslKey publicKey = chain.constFirst().publicKey();
    // A 2048-bit RSA certificate with a 4096-bit RSA key, or with an EC key, is refused here.
    if (publicKey.algorithm() != key.algorithm() || publicKey.length() != key.length()) {
        *error = QStringLiteral("--tls-key: the key in %1 does not belong to the certificate in %2")
                     .arg(keyPath, certificatePath);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Order matters: the first certificate is the one presented as the server's own, and the key
    // compared above belongs to it.
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients prove who they are with their credential, not a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

QString describe(const QSslConfiguration &configuration)
{
    const QSslCertificate certificate = configuration.localCertificate();
    // A subject can hold several common names; a and b are written as "CN=a, b".
    return QStringLiteral("CN=%1 until %2")
        .arg(certificate.subjectInfo(QSslCertificate::CommonName).join(QLatin1StringView(", ")),
             certificate.expiryDate().date().toString(Qt::ISODate));
}

} // namespace ServerTls
