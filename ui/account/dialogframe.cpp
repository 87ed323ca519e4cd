/*
 * Sets the window flags and then pins the dialog to a computed size. Call it once the texts and
 * the layout are in place, since the fixed size does not follow later changes.
 */
#include "dialogframe.h"

#include <QDialog>
#include <QLayout>
#include <algorithm>

void FixDialogFrame(QDialog &dialog)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The larger of the two wins: a form 400 wide whose content needs 460 becomes 460.
    const int width = std::max(dialog.width(), dialog.minimumSizeHint().width());
    // Wrapped texts need the more lines the narrower the dialog is.
    const QLayout *layout = dialog.layout();
    const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                             : dialog.minimumSizeHint().height();
    dialog.setFixedSize(width, height);
}
