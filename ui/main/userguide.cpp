/*
 * Looks for the guide in fixed places relative to the program's folder and takes the first that is
 * a file.
 */
#include "userguide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList UserGuidePlaces(const QString &programFolder)
{
    const QDir program(programFolder);
    const QString name = QLatin1StringView(kUserGuideFileName);
    // The order decides: a guide beside the program wins over the one in the documentation folder.
    return {QDir::cleanPath(program.absoluteFilePath(name)),
            QDir::cleanPath(
                program.absoluteFilePath(QStringLiteral(KELDRONA_GUIDE_FROM_PROGRAM "/") + name))};
}

QString FindUserGuide(const QString &programFolder)
{
    for (const QString &place : UserGuidePlaces(programFolder))
        if (QFileInfo(place).isFile())
            return place;
    return {};
}

QString UserGuidePath()
{
    return FindUserGuide(QCoreApplication::applicationDirPath());
}
