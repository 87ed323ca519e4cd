/*
 * Sets the text colour through a style sheet, replacing the widget's earlier one. The palette is
 * read once, at the call.
 */
#include "navytext.h"

#include <QPalette>
#include <QWidget>

void SetNavyText(QWidget &widget, bool bold)
{
    const bool darkPalette = widget.palette().color(QPalette::Window).lightness() < 128;
    widget.setStyleSheet(QStringLiteral("color: %1;%2")
                             .arg(darkPalette ? QStringLiteral("#8fb3ff") : QStringLiteral("navy"),
                                  bold ? QStringLiteral(" font-weight: bold;") : QString()));
}
