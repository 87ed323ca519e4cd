/*
 * Decides between plain TCP and TLS for a host and builds the TLS settings. Once TLS is chosen
 * there is no way back to plain TCP: missing TLS support or an unusable certificate file throws. A
 * named file is read on each call, while the system's authorities are loaded once and shared by
 * later calls.
 */
#include "tlspolicy.h"

#include "tdbxerror.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>

bool TlsPolicy::IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so any other host name gives a
    // null address and counts as not loopback, even if it would resolve to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QSslConfiguration> TlsPolicy::ForHost(const QString &host,
                                                    const QString &certificateFile)
{
    if (certificateFile.isEmpty() && IsLoopbackHost(host))
        return std::nullopt;
    if (!QSslSocket::supportsSsl())
        throw TDBXError(
            QStringLiteral("TLS is needed for %1 but not available on this system").arg(host));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Naming authorities replaces the system's, so they are named together.
    if (!certificateFile.isEmpty())
        config.setCaCertificates(systemAuthorities() + readCertificates(certificateFile));
    return config;
}

const QList<QSslCertificate> &TlsPolicy::systemAuthorities()
{
    // Reading them parses every file of the system's store, far longer than a
    // handshake; they do not change while the client runs.
    static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    return authorities;
}

QList<QSslCertificate> TlsPolicy::readCertificates(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TDBXError(QStringLiteral("The server certificate file \"%1\" cannot be read: %2")
                            .arg(path, file.errorString()));
    QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    certificates.removeIf([](const QSslCertificate &certificate) { return certificate.isNull(); });
    // Without this check a file with no usable certificate would be ignored silently, leaving only
    // the system's authorities trusted.
    if (certificates.isEmpty())
        throw TDBXError(
            QStringLiteral("The server certificate file \"%1\" holds no PEM certificate")
                .arg(path));
    return certificates;
}
