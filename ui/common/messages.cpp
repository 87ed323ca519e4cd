/*
 * Routes messages and questions to one presenter: message boxes by default, or the replacement
 * last set. The public functions call presenter() anew each time, so a replacement set or removed
 * takes effect with the next message. A message box runs its own event loop, so the caller goes on
 * only after the user has closed it.
 */
#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const QString kTitle = QStringLiteral("Morvale Keldrona");

QMessageBox::Icon iconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Confirmation:
        return QMessageBox::Question;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Information:
        break;
    }
    return QMessageBox::Information;
}

// Texts keep their "\r\n" for callers and tests; the box shows plain lines.
// Server texts may look like markup: never let the box interpret them.
QMessageBox &prepared(QMessageBox &box, const QString &text, MessageKind kind)
{
    box.setWindowTitle(kTitle);
    box.setIcon(iconOf(kind));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return box;
}

class MessageBoxPresenter final : public MessagePresenter
{
public:
    void show(const QString &text, MessageKind kind) override
    {
        // Null while no window of the application is active; the box then simply has no parent.
        QMessageBox box(QApplication::activeWindow());
        prepared(box, text, kind).exec();
    }

    bool askYesNo(const QString &text, MessageKind kind, DefaultAnswer defaultAnswer) override
    {
        QMessageBox box(QApplication::activeWindow());
        prepared(box, text, kind).setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultAnswer == DefaultAnswer::Yes ? QMessageBox::Yes
                                                                 : QMessageBox::No);
        // Escape counts as No whichever button is the default: with DefaultAnswer::Yes, Enter
        // gives true and Escape false.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

// Returns a reference to the stored pointer, so that SetMessagePresenterForTesting() can assign
// through it.
MessagePresenter *&presenterOverride()
{
    static MessagePresenter *presenter = nullptr;
    return presenter;
}

MessagePresenter &presenter()
{
    static MessageBoxPresenter messageBoxes;
    if (MessagePresenter *replacement = presenterOverride())
        return *replacement;
    return messageBoxes;
}

} // namespace

void ShowMessage(const QString &text)
{
    presenter().show(text, MessageKind::Information);
}

bool AskYesNo(const QString &text, MessageKind kind, DefaultAnswer defaultAnswer)
{
    return presenter().askYesNo(text, kind, defaultAnswer);
}

void ReportError(const QString &text)
{
    presenter().show(text, MessageKind::Error);
}

// The replacement must stay alive until another one or nullptr is set, since the next message
// calls it.
void SetMessagePresenterForTesting(MessagePresenter *replacement)
{
    presenterOverride() = replacement;
}
