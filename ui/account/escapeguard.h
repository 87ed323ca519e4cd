#pragma once

#include <QObject>

class QDialog;

// Keeps a dialog open on Escape once the user has typed into any of its
// fields, so a stray key does not throw the typing away. The close box and
// the Cancel button still close it.
class EscapeGuard : public QObject
{
    Q_OBJECT

public:
    explicit EscapeGuard(QDialog *dialog); // owned by dialog

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool anythingTyped() const;

    QDialog *m_dialog;
};
