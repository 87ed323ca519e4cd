#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

// When the connection to the vault server is encrypted, and what it trusts.
// Credentials and scrambled passwords cross this connection, so only a
// loopback host goes without TLS, and only when no certificate file is named.
class TlsPolicy
{
public:
    // "localhost" (any letter case), 127.0.0.0/8 and ::1.
    static bool IsLoopbackHost(const QString &host);

    // The TLS settings for this host, or nothing when plain TCP is allowed.
    // With a certificate file, its certificates are trusted besides the
    // system's authorities. Throws TDBXError naming a file that cannot be
    // read or holds no certificate.
    static std::optional<QSslConfiguration> ForHost(const QString &host,
                                                    const QString &certificateFile);

private:
    // Loaded once per run, on first use.
    static const QList<QSslCertificate> &systemAuthorities();
    static QList<QSslCertificate> readCertificates(const QString &path);
};
