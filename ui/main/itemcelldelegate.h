#pragma once

#include "shapedtextcache.h"

#include <QStyledItemDelegate>

// Draws a cell of the item grid as the standard drawing of a plain text cell
// looks with a whole-row selection (the cell filled when selected, the text
// on one line elided at the right, the focus frame), from texts shaped once
// and kept (ShapedTextCache). The standard drawing lays out and shapes every
// visible text on every paint, so that redrawing the grid after a keystroke
// cost several times what filtering 10,000 rows does.
class ItemCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ItemCellDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    mutable ShapedTextCache m_shaped;
};
