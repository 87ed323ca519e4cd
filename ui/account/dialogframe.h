#pragma once

class QDialog;

// A fixed border with the system menu and the close box as its only
// buttons. The width set in the form is kept unless the layout needs more
// (larger fonts, other languages); the height is what the content needs at
// that width, so no empty band is left between the fields and the buttons.
void FixDialogFrame(QDialog &dialog);
