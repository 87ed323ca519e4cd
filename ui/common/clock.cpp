/*
 * Reads the local time from the system, or from a replacement function kept in one static object.
 */
#include "clock.h"

namespace {

ClockSource &clockOverride()
{
    static ClockSource clock;
    return clock;
}

} // namespace

QDateTime CurrentDateTime()
{
    if (const ClockSource &clock = clockOverride())
        return clock();
    return QDateTime::currentDateTime();
}

void SetClockForTesting(ClockSource clock)
{
    clockOverride() = std::move(clock);
}
