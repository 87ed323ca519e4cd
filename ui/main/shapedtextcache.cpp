/*
 * Cuts, shapes and elides cell texts and keeps the results in two generations. A lookup tries the
 * recent texts, then the older ones, and lays out afresh only when both miss. A text found among
 * the older ones moves back to the recent, so what is still being drawn outlives the next
 * turnover. All entries belong to one font; another font empties both generations.
 */
#include "shapedtextcache.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace {

constexpr QChar kEllipsis(0x2026);

// The first line of text; an ellipsis marks the lines left out.
QString firstLine(const QString &text)
{
    const auto lineEnd = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    };
    const auto end = std::find_if(text.cbegin(), text.cend(), lineEnd);
    if (end == text.cend())
        return text;
    return QStringView(text.cbegin(), end).toString() + kEllipsis;
}

ShapedText layOut(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return {};
    return {layout.glyphRuns(), line.naturalTextWidth(), line.height()};
}

ShapedText shapeText(const QString &text, const QFont &font, int width)
{
    const QString shown = firstLine(text);
    ShapedText shaped = layOut(shown, font);
    if (shaped.width <= width)
        return shaped;
    // Eliding changes the glyphs, so the shortened text is laid out again.
    return layOut(QFontMetricsF(font).elidedText(shown, Qt::ElideRight, width), font);
}

} // namespace

ShapedTextCache::ShapedTextCache(qsizetype textsPerGeneration)
    : m_textsPerGeneration(textsPerGeneration)
{
}

const ShapedText &ShapedTextCache::shape(const QString &text, const QFont &font, int width)
{
    if (font != m_font) {
        m_recent.clear();
        m_older.clear();
        m_font = font;
    }
    Key key(text, width);
    if (const auto found = m_recent.constFind(key); found != m_recent.cend())
        return *found;
    ShapedText shaped;
    // This leaves an emptied entry behind, which is not read again: the text goes into the recent
    // ones below, and those are searched first.
    if (const auto older = m_older.find(key); older != m_older.end())
        shaped = std::move(*older);
    else
        shaped = shapeText(text, font, width);
    // With a limit of 3, the fourth text finds three recent ones: they become the older
    // generation, the previous one is dropped, and the fourth starts a new one.
    if (m_recent.size() >= m_textsPerGeneration)
        m_older = std::exchange(m_recent, {});
    return *m_recent.emplace(std::move(key), std::move(shaped));
}
