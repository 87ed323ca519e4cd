/*
 * Builds the server address from three settings, each read on its own, so a failure in one leaves
 * the other two as configured. Nothing is thrown for a std::exception; its text is handed back
 * through the optional pointer instead.
 */
#include "serveraddress.h"

#include "unit_commonfn.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

// Empty stays empty (no certificate); a relative path is taken from the settings file's folder.
QString besideSettings(const QString &path)
{
    if (path.isEmpty())
        return path;
    // filePath() returns an absolute path unchanged; "certs/ca.pem" with settings in /home/app
    // gives /home/app/certs/ca.pem.
    return QDir(QFileInfo(SettingsFilePath()).absolutePath()).filePath(path);
}

} // namespace

ServerAddress ReadServerAddress(QString *problem)
{
    const auto read = [problem](const char *key, const char *defaultValue) {
        try {
            return ReadConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                                    QLatin1StringView(key), QLatin1StringView(defaultValue));
        } catch (const std::exception &error) {
            // Only an empty *problem is filled, so text the caller left in it would hide a new
            // error.
            if (problem && problem->isEmpty())
                *problem = QString::fromUtf8(error.what());
            return QString::fromLatin1(defaultValue);
        }
    };
    ServerAddress address;
    address.host = read(Settings::kKeyServerIP, Settings::kDefaultServerIP);
    address.port = read(Settings::kKeyServerPort, Settings::kDefaultServerPort);
    address.certificateFile =
        besideSettings(read(Settings::kKeyServerCertificate, Settings::kDefaultServerCertificate));
    return address;
}
