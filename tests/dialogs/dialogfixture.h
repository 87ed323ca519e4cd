#pragma once

#include "frametap.h"
#include "guitestenvironment.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

class QAbstractButton;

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

// The tallest band across the dialog, in pixels, that no visible control
// reaches into: margins and spacing stay below kMostEmptyBand.
int TallestEmptyBand(const QWidget &dialog);
inline constexpr int kMostEmptyBand = 40;

// Replaces the field's text by typing, as a user does.
void TypeInto(QLineEdit *field, const QString &text);
void Click(QAbstractButton *button);

// A dialog of the given class, shown, with its fields and buttons found by
// object name. Each dialog's test adds the steps a user takes in it.
template<class Dialog> class ShownDialog
{
public:
    explicit ShownDialog(TdmDatabase &database)
        : dialog(database)
    {
        dialog.show();
    }

    QLineEdit *edit(const char *name) { return dialog.template findChild<QLineEdit *>(name); }
    QPushButton *button(const char *name) { return dialog.template findChild<QPushButton *>(name); }

    Dialog dialog;
};
