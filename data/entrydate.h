#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

// How the client writes an entry's date-times as text: the user's locale,
// local time, a four-digit year and seconds, no time-zone field. Parsing the
// text back in the same locale gives the same second.

// The pattern behind both functions: the locale's short date with its year
// widened to four digits, then its short time with seconds added after the minutes.
QString EntryDateFormat(const QLocale &locale = QLocale());

// The value in the client's own time zone; the empty text for an invalid value.
QString FormatEntryDate(const QDateTime &value, const QLocale &locale = QLocale());

// A local date-time, or nothing when text is not written in that pattern.
std::optional<QDateTime> ParseEntryDate(const QString &text, const QLocale &locale = QLocale());
