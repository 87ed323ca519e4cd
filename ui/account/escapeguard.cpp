/*
 * Holds back a plain Escape from a dialog whose line edits the user has changed. The filter sits
 * on the application, so it sees the events of other windows too and lets them pass; returning
 * true ends the key press before any widget gets it.
 */
#include "escapeguard.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

EscapeGuard::EscapeGuard(QDialog *dialog)
    : QObject(dialog)
    , m_dialog(dialog)
{
    // Key presses reach the focused field first; watch them before the dialog does.
    qApp->installEventFilter(this);
}

bool EscapeGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // A dialog opened on top of this one is a window of its own, so its Escape is left alone.
    if (widget == nullptr || widget->window() != m_dialog)
        return false;
    return anythingTyped();
}

bool EscapeGuard::anythingTyped() const
{
    const auto fields = m_dialog->findChildren<QLineEdit *>();
    // Typing sets the modified flag and setText() clears it, so fields filled in by code do not
    // count.
    return std::any_of(fields.begin(), fields.end(),
                       [](const QLineEdit *field) { return field->isModified(); });
}
