#pragma once

class QDialog;

// A fixed border with the system menu and the close box as its only
// buttons. The size set in the form is kept unless the layout needs more
// (larger fonts, other languages), then the dialog grows to fit.
void FixDialogFrame(QDialog &dialog);
