#include "passwordreveal.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QShortcut>

PasswordReveal *PasswordReveal::AddTo(QLineEdit *field)
{
    return new PasswordReveal(field);
}

PasswordReveal::PasswordReveal(QLineEdit *field)
    : QObject(field)
    , m_field(field)
    , m_action(field->addAction(QIcon(QStringLiteral(":/icons/show-password.svg")),
                                QLineEdit::TrailingPosition))
{
    const QKeySequence key(Qt::CTRL | Qt::Key_H);
    m_action->setObjectName(field->objectName() + QStringLiteral("Reveal"));
    m_action->setText(QStringLiteral("Show password"));
    m_action->setToolTip(
        QStringLiteral("Hold to show the password (%1 shows it until pressed again)")
            .arg(key.toString(QKeySequence::NativeText)));
    holdWithMouse();
    // Only in this field: a dialog with several password fields would
    // otherwise have one key for all of them.
    auto *toggle = new QShortcut(key, field, nullptr, nullptr, Qt::WidgetShortcut);
    connect(toggle, &QShortcut::activated, this, [this] { show(!m_shown); });
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            show(false);
    });
    field->installEventFilter(this);
}

void PasswordReveal::holdWithMouse()
{
    for (QObject *shown : m_action->associatedObjects()) {
        auto *button = qobject_cast<QAbstractButton *>(shown);
        if (!button)
            continue;
        connect(button, &QAbstractButton::pressed, this, [this] { show(true); });
        connect(button, &QAbstractButton::released, this, [this] { show(false); });
    }
}

bool PasswordReveal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        show(false);
    return QObject::eventFilter(watched, event);
}

void PasswordReveal::show(bool revealed)
{
    // The field is touched only on a change: it also loses the focus while
    // it is being destroyed, when it is no longer a whole line edit.
    if (revealed == m_shown)
        return;
    m_shown = revealed;
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
}
