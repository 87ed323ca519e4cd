#pragma once

#include <QString>

// Every message and question of the window and its dialogs passes through
// here, so that tests can script the answers and read back every text shown.
enum class MessageKind { Information, Warning, Confirmation, Error };
enum class DefaultAnswer { Yes, No };

// A plain information message.
void ShowMessage(const QString &text);
// A Yes/No question; true only when the answer is Yes.
bool AskYesNo(const QString &text, MessageKind kind,
              DefaultAnswer defaultAnswer = DefaultAnswer::Yes);
// The application's general error report: the text of an error that ended a command.
void ReportError(const QString &text);

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    virtual void show(const QString &text, MessageKind kind) = 0;
    virtual bool askYesNo(const QString &text, MessageKind kind, DefaultAnswer defaultAnswer) = 0;
};

// Replaces the message boxes (the presenter is not owned); nullptr restores them.
void SetMessagePresenterForTesting(MessagePresenter *presenter);
