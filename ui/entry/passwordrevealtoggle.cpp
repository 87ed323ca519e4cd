/*
 * Ties a checkable action inside a line edit to the field's echo mode. Clicks, the shortcut,
 * emptied text and the filtered events change only the action's checked state, and its toggled
 * signal then runs show(), so button and echo mode stay in step.
 */
#include "passwordrevealtoggle.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>

PasswordRevealToggle::PasswordRevealToggle(QLineEdit *field)
    : QObject(field)
    , m_field(field)
    , m_action(field->addAction(QIcon(QStringLiteral(":/icons/show-password.svg")),
                                QLineEdit::TrailingPosition))
{
    m_action->setObjectName(field->objectName() + QStringLiteral("Reveal"));
    m_action->setCheckable(true);
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_action->setShortcutContext(Qt::WindowShortcut);
    m_action->setToolTip(QStringLiteral("Show the password (Ctrl+H)"));
    connect(m_action, &QAction::toggled, this, &PasswordRevealToggle::show);
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            m_action->setChecked(false);
    });
    field->installEventFilter(this);
}

PasswordRevealToggle::~PasswordRevealToggle() = default;

bool PasswordRevealToggle::eventFilter(QObject *watched, QEvent *event)
{
    // Unchecking an action that is already unchecked emits nothing, so these events cost nothing
    // while the text is masked.
    if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        m_action->setChecked(false);
    // The event is passed on, not consumed, because the field still has to handle its own focus
    // loss.
    return QObject::eventFilter(watched, event);
}

void PasswordRevealToggle::show(bool revealed)
{
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // Leaving the field masks it again; that only works while it has the focus.
    if (revealed && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}
