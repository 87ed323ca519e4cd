#include "serveraddress.h"

#include "unit_commonfn.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Empty stays empty (no certificate); a relative path is taken from the settings file's folder.
QString besideSettings(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir(QFileInfo(SettingsFilePath()).absolutePath()).filePath(path);
}

} // namespace

ServerAddress ReadServerAddress()
{
    const QString section = QLatin1StringView(Settings::kSectionRemoteServer);
    ServerAddress address;
    address.host = ReadConfigString(section, QLatin1StringView(Settings::kKeyServerIP),
                                    QLatin1StringView(Settings::kDefaultServerIP));
    address.port = ReadConfigString(section, QLatin1StringView(Settings::kKeyServerPort),
                                    QLatin1StringView(Settings::kDefaultServerPort));
    address.certificateFile =
        besideSettings(ReadConfigString(section, QLatin1StringView(Settings::kKeyServerCertificate),
                                        QLatin1StringView(Settings::kDefaultServerCertificate)));
    return address;
}
