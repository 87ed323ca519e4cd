/*
 * Paints a cell in three layers: the highlight, the text, the focus frame. The style is asked only
 * for the margin and the frame; the glyph runs come from m_shaped, which paint() fills although it
 * is const, hence the mutable member.
 */
#include "itemcelldelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

// About four screens of cells.
constexpr qsizetype kTextsPerGeneration = 512;

QPalette::ColorGroup colorGroup(QStyle::State state)
{
    // Disabled is tested first, so a disabled cell in an active window still gets the disabled
    // colours.
    if (!(state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

void drawFocusFrame(QPainter *painter, const QStyleOptionViewItem &option, QStyle *style)
{
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(option);
    // Some styles draw the frame only after a keyboard focus change, so the flag is set however
    // the focus came.
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor = option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, option.widget);
}

} // namespace

ItemCellDelegate::ItemCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_shaped(kTextsPerGeneration)
{
}

void ItemCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QPalette::ColorGroup group = colorGroup(option.state);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

    // With a style margin of 2 this gives 3, so a cell 120 wide leaves 114 for the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    const ShapedText &text =
        m_shaped.shape(index.data(Qt::DisplayRole).toString(), option.font, textRect.width());
    // QRect::right() is the last pixel inside, hence the + 1: a text area from 3, 114 wide, has
    // right() 116, and a text 50 wide starts at 67 and ends at 117.
    const qreal left =
        option.direction == Qt::RightToLeft ? textRect.right() + 1 - text.width : textRect.left();
    const QPointF origin(left, textRect.top() + (textRect.height() - text.height) / 2);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    for (const QGlyphRun &run : text.runs)
        painter->drawGlyphRun(origin, run);

    if (option.state & QStyle::State_HasFocus)
        drawFocusFrame(painter, option, style);
}
