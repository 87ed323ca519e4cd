#pragma once

#include <QObject>

class QAction;
class QLineEdit;

// An eye button in a password field, also reached with Ctrl+H, that shows
// the masked text until pressed again. A shortcut cannot be held, hence a
// toggle; so that a shown password does not stay on screen unnoticed, the
// field is masked again when it loses focus or is emptied.
class PasswordRevealToggle : public QObject
{
    Q_OBJECT

public:
    explicit PasswordRevealToggle(QLineEdit *field);
    ~PasswordRevealToggle() override;

    QAction *action() const { return m_action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(bool revealed);

    QLineEdit *m_field;
    QAction *m_action;
};
