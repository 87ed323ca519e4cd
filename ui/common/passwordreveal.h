#pragma once

class QLineEdit;

// Adds an eye button to a password field that shows the text only while it
// is held down, so a revealed password never stays on screen.
void AddHoldToReveal(QLineEdit *field);
