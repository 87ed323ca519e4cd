#pragma once

#include <QString>

// The user guide, made from docs/user-guide.md at build time and installed
// beside the program.
inline constexpr char kUserGuideFileName[] = "user-guide.html";

// Full path of the guide beside the running program; empty when it is missing.
QString UserGuidePath();
