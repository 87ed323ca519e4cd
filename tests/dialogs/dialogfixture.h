#pragma once

#include "frametap.h"
#include "guitestenvironment.h"

#include <QJsonArray>
#include <memory>

class QAbstractButton;
class QLineEdit;

// A real server behind a frame tap: the data module reaches the server
// through the tap, so a test sees every call a dialog sends.
class DialogFixture
{
public:
    enum class Hashing { Fast, Production };

    explicit DialogFixture(Hashing hashing = Hashing::Fast);
    bool start();

    GuiTestEnvironment &env() { return m_env; }
    ScriptedMessages &messages() { return m_env.messages(); }
    TestServer &server() { return m_env.server(); }
    // The values of each call of method ("AccountVerify") that went out, in order.
    QList<QJsonArray> sent(const QString &method) const;
    // Calls of any remote method that went out.
    int callsSent() const;

private:
    GuiTestEnvironment m_env;
    std::unique_ptr<FrameTap> m_tap;
};

// Replaces the field's text by typing, as a user does.
void TypeInto(QLineEdit *field, const QString &text);
void Click(QAbstractButton *button);
