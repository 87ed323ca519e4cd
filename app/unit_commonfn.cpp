#include "unit_commonfn.h"

#include "inidocument.h"
#include "settingswriteerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace {

QString &settingsDirectoryOverride()
{
    static QString directory;
    return directory;
}

QString &programDirectoryOverride()
{
    static QString directory;
    return directory;
}

QString programDirectory()
{
    const QString &override = programDirectoryOverride();
    const QString directory =
        override.isEmpty() ? QCoreApplication::applicationDirPath() : override;
    if (directory.isEmpty())
        throw std::runtime_error("The program's folder is unknown: no application object exists");
    return directory;
}

// Installed system-wide, the program's folder is not the user's to write in;
// the same file then lives in the user's configuration folder.
QString userConfigDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .absoluteFilePath(QStringLiteral("keldrona"));
}

// A missing file reads as one without keys. An existing file that cannot be
// read must not be treated as empty: the next write would wipe it.
IniDocument loadSettings(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Unable to read %1").arg(path).toStdString());
    return IniDocument::parse(bytes);
}

// The new content goes to a temporary file beside the old one and replaces it
// by a rename, so a failed write never leaves a truncated settings file.
// Unbuffered, because a short write hidden in a buffer flushed by commit() is
// not reported by commit().
void saveSettings(const QString &path, const IniDocument &document)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == userConfigDirectory())
        QDir().mkpath(folder);
    const QByteArray bytes = document.serialise();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw SettingsWriteError(path);
}

} // namespace

QString SettingsFilePath()
{
    const QString fileName = QString::fromUtf8(Settings::kFileName);
    if (!settingsDirectoryOverride().isEmpty())
        return QDir(settingsDirectoryOverride()).absoluteFilePath(fileName);
    const QDir besideProgram(programDirectory());
    const QString besidePath = besideProgram.absoluteFilePath(fileName);
    if (QFileInfo::exists(besidePath) || QFileInfo(besideProgram.absolutePath()).isWritable())
        return besidePath;
    return QDir(userConfigDirectory()).absoluteFilePath(fileName);
}

QString ReadConfigString(const QString &section, const QString &key, const QString &defaultValue)
{
    const QString path = SettingsFilePath();
    IniDocument document = loadSettings(path);
    if (const std::optional<QString> stored = document.value(section, key))
        return *stored;
    document.setValue(section, key, defaultValue);
    saveSettings(path, document);
    return defaultValue;
}

int ReadConfigInteger(const QString &section, const QString &key, int defaultValue)
{
    const QString stored = ReadConfigString(section, key, QString::number(defaultValue));
    bool ok = false;
    const int value = stored.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void WriteConfigString(const QString &section, const QString &key, const QString &value)
{
    const QString path = SettingsFilePath();
    IniDocument document = loadSettings(path);
    // A file the user may not write stays usable as long as nothing changes.
    if (document.value(section, key) == value)
        return;
    document.setValue(section, key, value);
    saveSettings(path, document);
}

QString LastLoginEmail()
{
    try {
        return ReadConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                                QLatin1StringView(Settings::kKeyEmail),
                                QLatin1StringView(Settings::kDefaultEmail));
    } catch (const std::exception &) {
        return {};
    }
}

void SetSettingsDirectoryForTesting(const QString &directory)
{
    settingsDirectoryOverride() = directory;
}

void SetProgramDirectoryForTesting(const QString &directory)
{
    programDirectoryOverride() = directory;
}
