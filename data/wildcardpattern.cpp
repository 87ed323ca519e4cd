/*
 * Splits a pattern at its asterisks once, then tests a text by fixing the outer pieces at its ends
 * and searching for the inner ones from left to right.
 */
#include "wildcardpattern.h"

#include <algorithm>

WildcardPattern::WildcardPattern(QStringView pattern, Qt::CaseSensitivity sensitivity)
    : m_sensitivity(sensitivity)
{
    // An empty pattern still gives one empty piece, so matches can rely on front.
    for (QStringView piece : pattern.split(u'*'))
        m_pieces.append(piece.toString());
}

bool WildcardPattern::matches(QStringView text) const
{
    const QString &first = m_pieces.front();
    if (m_pieces.size() == 1)
        return text.compare(first, m_sensitivity) == 0;

    // The first piece starts the text and the last one ends it; the pieces
    // between are taken leftmost, which finds a match whenever there is one.
    const QString &last = m_pieces.back();
    // The size test keeps the two ends from sharing characters: "ab*ba" must not match "aba",
    // which has 3 characters where 4 are needed.
    if (text.size() < first.size() + last.size() || !text.startsWith(first, m_sensitivity) ||
        !text.endsWith(last, m_sensitivity))
        return false;
    qsizetype from = first.size();
    const qsizetype end = text.size() - last.size();
    for (qsizetype i = 1; i + 1 < m_pieces.size(); ++i) {
        const QString &piece = m_pieces[i];
        if (piece.isEmpty())
            continue;
        // Cutting the text at end keeps an inner piece from using characters of the last one.
        const qsizetype found = text.first(end).indexOf(piece, from, m_sensitivity);
        if (found < 0)
            return false;
        from = found + piece.size();
    }
    return true;
}

bool WildcardPattern::matchesEverything() const
{
    return m_pieces.size() > 1 && std::all_of(m_pieces.cbegin(), m_pieces.cend(),
                                              [](const QString &piece) { return piece.isEmpty(); });
}
