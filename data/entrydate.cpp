/*
 * Turns date-times into text and back through one pattern built from the locale's short formats.
 * Formatting and parsing both call EntryDateFormat, so what one writes the other can read in the
 * same locale. To change a pattern, the helpers cut it into pieces, replace or insert some of
 * them, and join the pieces again.
 */
#include "entrydate.h"

#include <QList>
#include <algorithm>

namespace {

// One piece of a QLocale pattern: a run of one field letter, or literal text
// (quoted text keeps its quotes so the pattern can be put back together).
struct PatternPiece
{
    QString text;
    bool field = false;
};

bool isFieldLetter(QChar c)
{
    return QStringView(u"dMyhHmszaAPt").contains(c);
}

QList<PatternPiece> splitPattern(QStringView pattern)
{
    QList<PatternPiece> pieces;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            while (end < pattern.size() && pattern[end] != u'\'')
                ++end;
            // Steps past the closing quote; qMin keeps the end inside the pattern when the quote
            // is never closed.
            end = qMin(end + 1, pattern.size());
        } else if (isFieldLetter(c)) {
            while (end < pattern.size() && pattern[end] == c)
                ++end;
        } else {
            while (end < pattern.size() && pattern[end] != u'\'' && !isFieldLetter(pattern[end]))
                ++end;
        }
        // Each pass takes at least one character, so the loop ends, and joining unchanged pieces
        // gives back the pattern exactly. "HH:mm" becomes "HH", ":", "mm".
        pieces.append({pattern.sliced(i, end - i).toString(), isFieldLetter(c)});
        i = end;
    }
    return pieces;
}

QString joined(const QList<PatternPiece> &pieces)
{
    QString pattern;
    for (const PatternPiece &piece : pieces)
        pattern += piece.text;
    return pattern;
}

bool isField(const PatternPiece &piece, QChar letter)
{
    return piece.field && piece.text.front() == letter;
}

// "yy" would read back as a year of the last century.
QString withFourDigitYear(QStringView datePattern)
{
    QList<PatternPiece> pieces = splitPattern(datePattern);
    // A year run of any length is replaced, so "dd/MM/yy" becomes "dd/MM/yyyy"; quoted text is not
    // a field and stays as it is.
    for (PatternPiece &piece : pieces)
        if (isField(piece, u'y'))
            piece.text = QStringLiteral("yyyy");
    return joined(pieces);
}

// Seconds go right after the minutes, with the separator the locale puts
// between hours and minutes.
QString withSeconds(QStringView timePattern)
{
    QList<PatternPiece> pieces = splitPattern(timePattern);
    const auto hasSeconds =
        std::any_of(pieces.cbegin(), pieces.cend(),
                    [](const PatternPiece &piece) { return isField(piece, u's'); });
    if (hasSeconds)
        return joined(pieces);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!isField(pieces[i], u'm'))
            continue;
        QString separator = QStringLiteral(":");
        // The separator is copied only when literal text stands between an hour field and these
        // minutes; otherwise ":" is used. i >= 2 keeps both look-backs inside the list.
        if (i >= 2 && !pieces[i - 1].field &&
            (isField(pieces[i - 2], u'h') || isField(pieces[i - 2], u'H')))
            separator = pieces[i - 1].text;
        // Both inserts use the same index, so the separator, inserted second, lands before the
        // seconds: "h.mm AP" becomes "h.mm.ss AP".
        pieces.insert(i + 1, {QStringLiteral("ss"), true});
        pieces.insert(i + 1, {separator, false});
        return joined(pieces);
    }
    return joined(pieces) + QStringLiteral(":ss");
}

} // namespace

QString EntryDateFormat(const QLocale &locale)
{
    return withFourDigitYear(locale.dateFormat(QLocale::ShortFormat)) + u' ' +
           withSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString FormatEntryDate(const QDateTime &value, const QLocale &locale)
{
    if (!value.isValid())
        return {};
    return locale.toString(value.toLocalTime(), EntryDateFormat(locale));
}

std::optional<QDateTime> ParseEntryDate(const QString &text, const QLocale &locale)
{
    const QDateTime value = locale.toDateTime(text, EntryDateFormat(locale));
    if (!value.isValid())
        return std::nullopt;
    return value;
}
