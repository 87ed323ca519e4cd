#pragma once

class QAbstractButton;
class QLineEdit;

// The eye button at the end of a password field (its action is named
// "<field>Reveal"); nullptr when the field has none.
QAbstractButton *RevealButtonOf(const QLineEdit *field);
