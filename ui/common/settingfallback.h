#pragma once

#include <QString>

// Settings access where a settings file that cannot be read or written must
// not stop the command: a failed read gives the default, a failed write is
// let go. Each distinct problem reaches the general error report once per
// run, so the user learns why settings are not kept without hearing it at
// every read.
QString ReadConfigStringOrDefault(const QString &section, const QString &key,
                                  const QString &defaultValue);
int ReadConfigIntegerOrDefault(const QString &section, const QString &key, int defaultValue);
void WriteConfigStringOrReport(const QString &section, const QString &key, const QString &value);

// Reports a settings problem (the error's text) unless the same one was reported before.
void ReportSettingsProblem(const QString &problem);
