#pragma once

#include <QObject>

class QAction;
class QLineEdit;

// The eye button at the end of a password field (action "<field>Reveal").
// Held down, it shows the text until released. Ctrl+H in the field, since a
// key cannot be held, shows it until pressed again. Either way the field is
// masked again when it loses the focus, is hidden or is emptied, so a shown
// password never stays on screen unnoticed nor carries over to the next one.
class PasswordReveal : public QObject
{
    Q_OBJECT

public:
    // Adds the button and the key to the field, which owns the result.
    static PasswordReveal *AddTo(QLineEdit *field);

    QAction *action() const { return m_action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PasswordReveal(QLineEdit *field);
    void holdWithMouse();
    void show(bool revealed);

    QLineEdit *m_field;
    QAction *m_action;
    bool m_shown = false;
};
