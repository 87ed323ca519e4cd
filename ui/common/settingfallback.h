#pragma once

#include <QString>

// Reads an integer setting where a settings file that cannot be read or
// written must not stop the command: any failure gives the default. The
// first failure of the run reaches the general error report, so the user
// learns why settings are not kept; later ones pass silently.
int ReadConfigIntegerOrDefault(const QString &section, const QString &key, int defaultValue);
