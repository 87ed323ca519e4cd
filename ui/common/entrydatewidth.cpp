#include "entrydatewidth.h"

#include "entrydate.h"

#include <QDateTime>
#include <QFontMetrics>
#include <algorithm>

int WidestEntryDateAdvance(const QFontMetrics &metrics)
{
    constexpr int kMonths = 12;
    constexpr int kHours = 24;
    int widest = 0;
    // Month names and day periods differ in width: try every month and hour.
    for (int month = 1; month <= kMonths; ++month) {
        for (int hour = 0; hour < kHours; ++hour) {
            const QDateTime date(QDate(2028, month, 28), QTime(hour, 58, 58));
            widest = std::max(widest, metrics.horizontalAdvance(FormatEntryDate(date)));
        }
    }
    return widest;
}
