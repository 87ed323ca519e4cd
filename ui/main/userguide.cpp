#include "userguide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString UserGuidePath()
{
    const QFileInfo guide(QDir(QCoreApplication::applicationDirPath())
                              .filePath(QLatin1StringView(kUserGuideFileName)));
    return guide.isFile() ? guide.absoluteFilePath() : QString();
}
