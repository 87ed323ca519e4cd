/*
 * Installs itself as the message presenter for its whole lifetime, records each call and answers
 * questions from the front of the scripted list. The destructor sets the presenter to null rather
 * than to an earlier one, so two of these objects must not overlap.
 */
#include "scriptedmessages.h"

#include <QStringList>
#include <QTest>

ScriptedMessages::ScriptedMessages()
{
    SetMessagePresenterForTesting(this);
}

ScriptedMessages::~ScriptedMessages()
{
    SetMessagePresenterForTesting(nullptr);
}

void ScriptedMessages::setNextAnswers(const QList<bool> &answers)
{
    // Replaces whatever answers are left instead of adding to them.
    m_answers = answers;
}

void ScriptedMessages::clear()
{
    m_shown.clear();
    m_answers.clear();
    m_unscripted = 0;
}

QStringList ScriptedMessages::texts() const
{
    QStringList texts;
    for (const Shown &shown : m_shown)
        texts.append(shown.text);
    return texts;
}

QString ScriptedMessages::lastText() const
{
    return m_shown.isEmpty() ? QString() : m_shown.constLast().text;
}

void ScriptedMessages::show(const QString &text, MessageKind kind)
{
    m_shown.append({kind, text, false, DefaultAnswer::Yes});
}

bool ScriptedMessages::askYesNo(const QString &text, MessageKind kind, DefaultAnswer defaultAnswer)
{
    m_shown.append({kind, text, true, defaultAnswer});
    if (m_answers.isEmpty()) {
        // qFail() only records the failure and returns, so the caller still needs an answer.
        ++m_unscripted;
        // A test that did not foresee the question cannot know what it tested.
        QTest::qFail(
            qPrintable(QStringLiteral("no scripted answer for the question \"%1\"").arg(text)),
            __FILE__, __LINE__);
        return false;
    }
    return m_answers.takeFirst();
}
