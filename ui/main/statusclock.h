#pragma once

#include <QDateTime>
#include <QString>

// The status bar clock's text: two blanks, then the date with a four-digit
// year and the time with seconds, both in the user's locale, without a time
// zone.
QString StatusClockText(const QDateTime &now);
