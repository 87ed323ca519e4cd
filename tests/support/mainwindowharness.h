#pragma once

#include "form_kdmain.h"

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

class TdmDatabase;

// The main window as the window tests drive it: made and shown on demand,
// its controls found by object name, the login typed as a user does, and
// modal dialogs handled once they are up. The window goes without the exit
// question when reset or destroyed. Stands on a started GuiTestEnvironment.
class MainWindowHarness
{
public:
    MainWindowHarness() = default;
    ~MainWindowHarness();
    MainWindowHarness(const MainWindowHarness &) = delete;
    MainWindowHarness &operator=(const MainWindowHarness &) = delete;

    // The data module every window made from now on is handed; needed before make().
    void useDatabase(TdmDatabase &database) { m_database = &database; }

    // A new window, not shown yet.
    void make();
    // Shows the window (made first when there is none) without waiting for
    // the monitor's first report.
    void show();
    // True once the monitor reports the server online.
    bool waitOnline(int timeoutMs = 10000) const;
    // Types the e-mail and the password into the login view.
    void typeLogin(const QString &email, const QString &password);
    // Types them and clicks Login.
    void login(const QString &email, const QString &password);
    // Shows the window, waits until it is online and logs in; true once the
    // user is logged in with the logged-in view up.
    bool showLoggedIn(const QString &email, const QString &password);
    void reset();

    TFormKDMain *get() const { return m_window.get(); }
    TFormKDMain *operator->() const { return m_window.get(); }
    explicit operator bool() const { return m_window != nullptr; }

    // The control of that object name; the test ends when there is none.
    template<class T> T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QLatin1StringView(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }

    // Runs action on the modal dialog of that class once the next command has shown it.
    template<class Dialog> void onModalDialog(std::function<void(Dialog &)> action)
    {
        auto *poll = new QTimer(m_window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, m_window.get(), [poll, action] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            action(*dialog);
        });
        poll->start();
    }

private:
    TdmDatabase *m_database = nullptr;
    std::unique_ptr<TFormKDMain> m_window;
};
