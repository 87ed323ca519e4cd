/*
 * Turns a number of guesses into a score, a verdict and a rounded time in words. FromGuesses sets
 * guesses and score together; the verdict depends on the score alone, the time on the guesses
 * alone.
 */
#include "strengthestimate.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// The estimator's own thresholds: a score is earned by passing 10^3, 10^6,
// 10^8 and 10^10 guesses, with a small margin for rounding.
constexpr double kMargin = 5;
// Must stay in ascending order: the element at index n is what lifts score n to n + 1.
constexpr std::array<double, StrengthEstimate::kHighestScore> kScoreThresholds = {
    1e3 + kMargin, 1e6 + kMargin, 1e8 + kMargin, 1e10 + kMargin};

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kYear = 365.2425 * kDay;
constexpr double kMonth = kYear / 12;
constexpr double kCentury = 100 * kYear;

QString Counted(double amount, const char *unit)
{
    const auto count = static_cast<qint64>(std::llround(amount));
    return QStringLiteral("%1 %2%3")
        .arg(count)
        .arg(QLatin1String(unit))
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

StrengthEstimate StrengthEstimate::FromGuesses(double guesses)
{
    StrengthEstimate result;
    result.guesses = guesses;
    // The bound is tested first so that the index stays inside the array. With 5,000,000 guesses
    // the first two thresholds are passed and the third is not, which gives score 2.
    while (result.score < kHighestScore && guesses >= kScoreThresholds[result.score])
        ++result.score;
    return result;
}

QString StrengthEstimate::verdict() const
{
    static const std::array<QString, kHighestScore + 1> verdicts = {
        QStringLiteral("very weak"), QStringLiteral("weak"), QStringLiteral("fair"),
        QStringLiteral("strong"), QStringLiteral("very strong")};
    // The score is a public field, so it is forced into the range of the array.
    return verdicts[std::clamp(score, 0, kHighestScore)];
}

QString StrengthEstimate::timeToGuess() const
{
    return DurationText(secondsToGuess());
}

// The first limit not reached picks the unit, so the tests must run from small to large. 5,400
// seconds are 1.5 hours, which rounds to "2 hours".
QString DurationText(double seconds)
{
    if (seconds < 1)
        return QStringLiteral("less than a second");
    if (seconds < kMinute)
        return Counted(seconds, "second");
    if (seconds < kHour)
        return Counted(seconds / kMinute, "minute");
    if (seconds < kDay)
        return Counted(seconds / kHour, "hour");
    if (seconds < kMonth)
        return Counted(seconds / kDay, "day");
    if (seconds < kYear)
        return Counted(seconds / kMonth, "month");
    if (seconds < kCentury)
        return Counted(seconds / kYear, "year");
    return QStringLiteral("centuries");
}
