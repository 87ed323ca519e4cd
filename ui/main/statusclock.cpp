#include "statusclock.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The locale's short date, widened to a four-digit year.
QString dateFormat(const QLocale &locale)
{
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    return locale.dateFormat(QLocale::ShortFormat).replace(twoDigitYear, QStringLiteral("yyyy"));
}

// The locale's long time (which has seconds) without its time-zone field.
QString timeFormat(const QLocale &locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    return locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

} // namespace

QString StatusClockText(const QDateTime &now)
{
    const QLocale locale;
    return QStringLiteral("  ") + locale.toString(now.date(), dateFormat(locale)) +
           QLatin1Char(' ') + locale.toString(now.time(), timeFormat(locale));
}
