/*
 * Adds a checkable action to a line edit and switches its echo mode between masked and plain. The
 * action's toggle, an emptied text and the filtered focus and hide events all lead to setRevealed,
 * which alone changes the mode, icon and texts, so these stay in step.
 */
#include "passwordreveal.h"

#include "accounticons.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>

namespace {

const QString kShowText = QStringLiteral("Show password");
const QString kHideText = QStringLiteral("Hide password");

} // namespace

PasswordReveal::PasswordReveal(QLineEdit *field)
    : QObject(field)
    , m_field(field)
    , m_action(new QAction(field))
{
    EnsureAccountIcons();
    m_action->setObjectName(field->objectName() + QStringLiteral("Reveal"));
    m_action->setCheckable(true);
    field->addAction(m_action, QLineEdit::TrailingPosition);
    // Lets this object see the field's FocusOut and Hide events, for which QLineEdit has no
    // signals that fit.
    field->installEventFilter(this);
    connect(m_action, &QAction::toggled, this, &PasswordReveal::setRevealed);
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            setRevealed(false);
    });
    setRevealed(false);
}

bool PasswordReveal::isRevealed() const
{
    return m_field->echoMode() == QLineEdit::Normal;
}

bool PasswordReveal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        setRevealed(false);
    // The base filter returns false, so the field still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void PasswordReveal::setRevealed(bool revealed)
{
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // Without the block, setChecked would emit toggled and enter this method again. The icon is
    // set after the block ends, so its change signal still refreshes the button.
    m_action->blockSignals(true);
    m_action->setChecked(revealed);
    m_action->blockSignals(false);
    m_action->setIcon(QIcon(revealed ? QStringLiteral(":/icons/account/eye-off.svg")
                                     : QStringLiteral(":/icons/account/eye.svg")));
    m_action->setText(revealed ? kHideText : kShowText);
    m_action->setToolTip(m_action->text());
    // Leaving the field masks it again; that only works while it has the focus.
    if (revealed && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}
