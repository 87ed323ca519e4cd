#pragma once

#include <QDateTime>
#include <functional>

// The current local date and time, for the status bar clock and new entries.
QDateTime CurrentDateTime();

// Test seam. An empty function restores the system clock.
using ClockSource = std::function<QDateTime()>;
void SetClockForTesting(ClockSource clock);
