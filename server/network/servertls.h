#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

// The listener's TLS settings from a PEM certificate chain (the server's own
// certificate first) and its unencrypted PEM private key.
namespace ServerTls {
// Nothing, with a one-line reason naming the file, when either cannot be used.
std::optional<QSslConfiguration> load(const QString &certificatePath, const QString &keyPath,
                                      QString *error);
// "CN=... until YYYY-MM-DD", for the start-up log.
QString describe(const QSslConfiguration &configuration);
} // namespace ServerTls
