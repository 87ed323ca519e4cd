/*
 * Runs the main window's commands and checks whether each opens its dialog or refuses with a
 * message. A command that opens a modal dialog does not return until it closes, so
 * CloseTheNextDialog() has to be armed before RunCommand(); it notes what was up in a SeenDialog
 * and closes it. The tests then compare that record, the messages and the number of dialogs left
 * alive.
 */
#include "dialogtests.h"
#include "dm_database.h"
#include "form_about.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_kdmain.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"
#include "mainwindowharness.h"
#include "unit_commonfn.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The tests compare whole texts, so this one and kResetNotOnline stay separate: the reset
// command's message lacks the word "later".
const QString kNotOnline = QStringLiteral("You are not online, try later when you are online.");
const QString kResetNotOnline = QStringLiteral("You are not online, try when you are online.");
const QString kNoCloud =
    QStringLiteral("No access to the cloud.\r\nPlease try again when you are online.");
const QString kNotLoggedIn = QStringLiteral("Your are not logged in.\r\nLogin then try again.");

// Runs the command of the login-view button or menu item called name.
void RunCommand(const MainWindowHarness &main, const QString &name)
{
    // A name that belongs to no push button must be that of an action, which is triggered directly
    // without opening its menu.
    if (auto *button = main->findChild<QPushButton *>(name))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        main->findChild<QAction *>(name)->trigger();
}

// What was up while a command ran its modal dialog, which is then closed.
struct SeenDialog
{
    // Still empty after a command if no dialog was found, which is how the tests recognise a
    // refusal.
    QString className;
    QWidget *parent = nullptr;
    bool shown = false;
};

// The zero timer fires once an event loop runs, which for a modal dialog is the dialog's own. The
// lambda writes through a reference, so seen must still exist at that time; the timer is dropped
// if context is destroyed first.
void CloseTheNextDialog(SeenDialog &seen, QObject *context)
{
    QTimer::singleShot(0, context, [&seen] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Taken before reject(), which hides the dialog and lets the command go on to free it.
        seen = {QString::fromLatin1(dialog->metaObject()->className()), dialog->parentWidget(),
                dialog->isVisible()};
        dialog->reject();
    });
}

// Counts hidden dialogs as well as visible ones, so one that was closed but never freed still
// shows up.
int LiveDialogs()
{
    int dialogs = 0;
    for (QWidget *widget : QApplication::allWidgets())
        dialogs += qobject_cast<QDialog *>(widget) != nullptr ? 1 : 0;
    return dialogs;
}

} // namespace

void TestDialogs::openersRefuseOffline_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("expected");
    QTest::newRow("create account") << "bNewAcc" << false << kNotOnline;
    QTest::newRow("verify account") << "bVerifyAcc" << false << kNotOnline;
    QTest::newRow("reset password") << "bResetPW" << false << kResetNotOnline;
    QTest::newRow("change password, logged in") << "miChangePW" << true << kNoCloud;
    // The login comes first: logged out and offline, the login message is shown.
    QTest::newRow("change password, logged out") << "miChangePW" << false << kNotLoggedIn;
}

void TestDialogs::openersRefuseOffline()
{
    QFETCH(QString, command);
    QFETCH(bool, loggedIn);
    QFETCH(QString, expected);
    // Nothing listens there: the monitor never sees the server.
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerPort), QStringLiteral("1"));
    MainWindowHarness main;
    main.useDatabase(m_fixture->env().database());
    main.show();
    // Set by hand, as no login can be made without a server.
    m_fixture->env().database().ud.LoggedIn = loggedIn;
    QVERIFY(!main->IsOnline());

    SeenDialog seen;
    CloseTheNextDialog(seen, main.get());
    RunCommand(main, command);

    QCOMPARE(m_fixture->messages().texts(), QStringList{expected});
    // No dialog was seen during the command and none is left over, so the refusal came before one
    // was opened.
    QVERIFY(seen.className.isEmpty());
    QCOMPARE(LiveDialogs(), 0);
    // The data module has not even taken the server address: nothing went out.
    QVERIFY(!m_fixture->env().database().dbConnectionSet);
    QCOMPARE(m_fixture->callsSent(), 0);
}

// Waiting until the window is online rules out the offline refusal, so the missing login alone
// explains the message. The zero count also shows that going online sends none of the counted
// calls.
void TestDialogs::changePasswordRefusesLoggedOutOnline()
{
    MainWindowHarness main;
    main.useDatabase(m_fixture->env().database());
    main.show();
    QVERIFY(main.waitOnline());

    SeenDialog seen;
    CloseTheNextDialog(seen, main.get());
    RunCommand(main, QStringLiteral("miChangePW"));

    QCOMPARE(m_fixture->messages().texts(), QStringList{kNotLoggedIn});
    QVERIFY(seen.className.isEmpty());
    QCOMPARE(m_fixture->callsSent(), 0);
}

// Only the change password row needs a login; the about dialog is tried in both states.
void TestDialogs::openersShowTheirDialog_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("create account") << "bNewAcc" << false << "TformCreateNewAccount";
    QTest::newRow("verify account") << "bVerifyAcc" << false << "TformVerifyAcc";
    QTest::newRow("reset password") << "bResetPW" << false << "TformResetPW";
    QTest::newRow("change password") << "miChangePW" << true << "TformChangePW";
    QTest::newRow("about, logged out") << "MenuItem6" << false << "TformAbout";
    QTest::newRow("about, logged in") << "MenuItem6" << true << "TformAbout";
}

void TestDialogs::openersShowTheirDialog()
{
    QFETCH(QString, command);
    QFETCH(bool, loggedIn);
    QFETCH(QString, dialog);
    const QString email = QStringLiteral("opener@example.org");
    const QString password = QStringLiteral("opener-pass");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, password));
    MainWindowHarness main;
    main.useDatabase(m_fixture->env().database());
    main.show();
    QVERIFY(main.waitOnline());
    // A real login through the server, unlike the flag set by hand in the offline test.
    if (loggedIn)
        QVERIFY(m_fixture->env().database().LoginSuccessful(email, password));

    SeenDialog seen;
    CloseTheNextDialog(seen, main.get());
    RunCommand(main, command);

    QCOMPARE(seen.className, dialog);
    QVERIFY(seen.shown);
    // The main window must be the parent, so that the dialog belongs to it.
    QCOMPARE(seen.parent, main.get());
    QVERIFY(m_fixture->messages().shown().isEmpty());
    QCOMPARE(LiveDialogs(), 0); // freed when the command ended
}

// The about command has no online check: with nothing listening at the configured port it still
// opens its dialog and shows no message.
void TestDialogs::aboutOpensOffline()
{
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerPort), QStringLiteral("1"));
    MainWindowHarness main;
    main.useDatabase(m_fixture->env().database());
    main.show();

    SeenDialog seen;
    CloseTheNextDialog(seen, main.get());
    RunCommand(main, QStringLiteral("MenuItem6"));

    QCOMPARE(seen.className, QStringLiteral("TformAbout"));
    QVERIFY(m_fixture->messages().shown().isEmpty());
    QCOMPARE(LiveDialogs(), 0);
}
