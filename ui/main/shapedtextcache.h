#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

// A cell text as drawn on one line: its glyphs positioned from the top left
// of the line, and the line's size.
struct ShapedText
{
    QList<QGlyphRun> runs;
    qreal width = 0;
    qreal height = 0;
};

// Texts shaped for drawing in one font, each on one line cut to a width:
// only the first line of a text with line breaks, and a text that does not
// fit elided at the right. Shaping is most of what drawing a text costs, so
// the texts drawn most recently are kept: a search or a scroll draws many of
// them again. Bounded: when the recent texts reach the limit they become
// the older ones, and the older ones are dropped.
class ShapedTextCache
{
public:
    explicit ShapedTextCache(qsizetype textsPerGeneration);

    // Valid until the next call.
    const ShapedText &shape(const QString &text, const QFont &font, int width);

private:
    using Key = std::pair<QString, int>;

    qsizetype m_textsPerGeneration;
    QFont m_font;
    QHash<Key, ShapedText> m_recent;
    QHash<Key, ShapedText> m_older;
};
