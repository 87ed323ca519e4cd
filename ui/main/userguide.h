#pragma once

#include <QString>
#include <QStringList>

// The user guide, made from docs/user-guide.md at build time: beside the
// program in a build tree (and in a portable copy), in the documentation
// folder (<prefix>/share/doc/keldrona) when installed.
inline constexpr char kUserGuideFileName[] = "user-guide.html";

// The places looked in, in order, for a program in that folder.
QStringList UserGuidePlaces(const QString &programFolder);
// Full path of the first of them that holds the guide; empty when none does.
QString FindUserGuide(const QString &programFolder);
// FindUserGuide for the running program.
QString UserGuidePath();
