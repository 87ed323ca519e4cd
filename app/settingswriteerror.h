#pragma once

#include <QString>
#include <stdexcept>

// Raised when the operating system refuses to store the settings file.
class SettingsWriteError : public std::runtime_error
{
public:
    explicit SettingsWriteError(const QString &filePath)
        : std::runtime_error(QStringLiteral("Unable to write to %1").arg(filePath).toStdString())
        , m_filePath(filePath)
    {
    }

    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
