#pragma once

#include "messages.h"

#include <QList>
#include <QString>

// Stands in for the message boxes: answers questions from a script and
// records every message and question shown, in order. A question with no
// answer left fails the running test (and is answered No).
class ScriptedMessages final : public MessagePresenter
{
public:
    struct Shown
    {
        MessageKind kind;
        QString text;
        bool question;
        DefaultAnswer defaultAnswer;
    };

    ScriptedMessages();
    ~ScriptedMessages() override;
    ScriptedMessages(const ScriptedMessages &) = delete;
    ScriptedMessages &operator=(const ScriptedMessages &) = delete;

    // Answers for the next questions, in order (true = Yes).
    void setNextAnswers(const QList<bool> &answers);
    void clear();

    const QList<Shown> &shown() const { return m_shown; }
    // Just the texts, in order.
    QStringList texts() const;
    QString lastText() const;
    // Questions asked when no answer was left; each failed the test and was answered No.
    int unscriptedQuestions() const { return m_unscripted; }
    int answersLeft() const { return static_cast<int>(m_answers.size()); }

    void show(const QString &text, MessageKind kind) override;
    bool askYesNo(const QString &text, MessageKind kind, DefaultAnswer defaultAnswer) override;

private:
    QList<Shown> m_shown;
    QList<bool> m_answers;
    int m_unscripted = 0;
};
