#pragma once

#include <QObject>

class QAction;
class QLineEdit;

// Masks a password field and gives it a reveal button. The text shows only
// while asked for: once the field is emptied, hidden or left, it is masked
// again, so a reveal never carries over to the next password typed.
class PasswordReveal : public QObject
{
    Q_OBJECT

public:
    // Owned by field; the button's action is named after it ("ePassReveal").
    explicit PasswordReveal(QLineEdit *field);

    QAction *action() const { return m_action; }
    bool isRevealed() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRevealed(bool revealed);

    QLineEdit *m_field;
    QAction *m_action;
};
