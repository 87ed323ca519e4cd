// Each form walked with the Tab key as a keyboard user does: the focus goes
// through the controls in reading order and comes back to the first, and a
// screen reader finds a name for every stop and for every icon button.
#include "dm_database.h"
#include "form_about.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_pientry.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "unit_encryption.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");
const QString kPassword = QStringLiteral("Correct Horse 1");

// Asks through the interface that screen readers use. A widget without one gives an empty text,
// which the checks below count as a missing name.
QString accessibleText(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(kind) : QString();
}

// The control that has the focus, by its name in the form: a field inside
// a combo box or a date edit counts as that control.
QString focusedControl()
{
    QWidget *widget = QApplication::focusWidget();
    // Qt gives inner parts of its composite widgets names such as qt_spinbox_lineedit. These and
    // unnamed widgets are passed over by climbing to the first parent with a name of its own.
    while (widget && (widget->objectName().isEmpty() ||
                      widget->objectName().startsWith(QStringLiteral("qt_"))))
        widget = widget->parentWidget();
    return widget ? widget->objectName() : QString();
}

// Stands for a form in the data rows, so that the form itself is built by show() only when its row
// runs.
enum class Form {
    LoginView,
    LoggedInView,
    NewEntry,
    ViewEntry,
    CreateAccount,
    VerifyAccount,
    ResetPassword,
    ChangePassword,
    About
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test calls the function ending in _data first to fill the table, then runs the test once
    // for each row, with init() and cleanup() around it.
    void tabChainFollowsReadingOrderWithNames_data();
    void tabChainFollowsReadingOrderWithNames();

private:
    // The form shown and active, ready for keys.
    QWidget *show(Form form);

    std::unique_ptr<GuiTestEnvironment> m_env;
    MainWindowHarness m_window;
    // The dialog of the current row; it stays null for the two views of the main window.
    std::unique_ptr<QDialog> m_dialog;
};

void TestAccessibility::initTestCase()
{
    // Done once, before the first form is built: the last loop of the test passes over buttons
    // whose icon is null, so a button without its picture would go unchecked.
    RegisterIconResources();
}

void TestAccessibility::init()
{
    // Each row gets an environment of its own. If it does not start, the failed check in init()
    // keeps the row's test from running.
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
}

void TestAccessibility::cleanup()
{
    // The dialog and the window go before the environment whose database they were given.
    m_dialog.reset();
    m_window.reset();
    m_env.reset();
}

QWidget *TestAccessibility::show(Form form)
{
    // Builds the entry dialog in one of its two modes, which differ in their stops: viewing begins
    // at bCancel and has no bSave, cbFv or ceGroup.
    auto entry = [this](bool viewing) {
        auto dialog = std::make_unique<TformpiEntry>(m_env->database(), nullptr);
        // A fixed time, so that the form shows the same on every run.
        const QDateTime date(QDate(2026, 3, 5), QTime(21, 7, 9));
        if (viewing)
            dialog->InitViewEntry(7, date, QStringLiteral("Work"), QStringLiteral("t"),
                                  QStringLiteral("l"), EncryptText(QStringLiteral("p")), QString(),
                                  QString(), QStringLiteral("No"));
        else
            dialog->InitNewEntry();
        return dialog;
    };
    switch (form) {
    case Form::LoginView:
        // The main window comes from the harness and m_dialog is null here, so both window cases
        // return before the lines at the end that use it.
        m_window.show();
        return m_window.get();
    case Form::LoggedInView:
        // The account must exist before the login can work. A null result fails the test's check
        // on the window instead of being walked.
        if (!m_env->createVerifiedAccount(kEmail, kPassword) ||
            !m_window.showLoggedIn(kEmail, kPassword))
            return nullptr;
        return m_window.get();
    case Form::NewEntry:
        m_dialog = entry(false);
        break;
    case Form::ViewEntry:
        m_dialog = entry(true);
        break;
    case Form::CreateAccount:
        m_dialog = std::make_unique<TformCreateNewAccount>(m_env->database());
        break;
    case Form::VerifyAccount:
        m_dialog = std::make_unique<TformVerifyAcc>(m_env->database());
        break;
    case Form::ResetPassword:
        m_dialog = std::make_unique<TformResetPW>(m_env->database());
        break;
    case Form::ChangePassword:
        m_dialog = std::make_unique<TformChangePW>(m_env->database());
        break;
    case Form::About:
        m_dialog = std::make_unique<TformAbout>();
        break;
    }
    m_dialog->show();
    return m_dialog.get();
}

void TestAccessibility::tabChainFollowsReadingOrderWithNames_data()
{
    QTest::addColumn<Form>("form");
    // Object names in the order Tab should reach them. The start is listed once; the test itself
    // appends it again for the way back.
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("login view") << Form::LoginView
                                << QStringList{"eLoginEmail", "eLoginPass", "bResetPW",  "bLogin",
                                               "bVerifyAcc",  "bNewAcc",    "htmAboutKD"};
    QTest::newRow("logged-in view")
        << Form::LoggedInView
        << QStringList{"sbGrpAll", "sbRefetch", "sbSetup", "eSearch",     "sbViewPW",
                       "sbNewPW",  "sbEditPW",  "sbDelPW", "sbGoToURL",   "sbCopyLN",
                       "sbCopyPW", "sbClose",   "gPL",     "bImportEmpty"};
    // The date and the group come last here, after the buttons, while the viewed entry has the
    // date as its second stop.
    QTest::newRow("new entry") << Form::NewEntry
                               << QStringList{"eAT",  "eLN",   "ePW",     "eURL", "mNote",
                                              "cbFv", "bSave", "bCancel", "dED",  "ceGroup"};
    QTest::newRow("viewed entry") << Form::ViewEntry
                                  << QStringList{"bCancel", "dED",  "eAT",  "eLN",
                                                 "ePW",     "eURL", "mNote"};
    QTest::newRow("create account")
        << Form::CreateAccount
        << QStringList{"rbInd",   "eTitle",  "eFN",       "eLN",     "eEmail", "ePass",
                       "ePhone",  "eMobile", "eCompany",  "eAdd1",   "eAdd2",  "eCity",
                       "eCounty", "ePC",     "ceCountry", "Button1", "Button2"};
    QTest::newRow("verify account")
        << Form::VerifyAccount << QStringList{"eLE", "eLP", "eVC", "bVerifyAcc", "Button1"};
    QTest::newRow("reset password")
        << Form::ResetPassword
        << QStringList{"eLoginEmail", "bRCReq", "eVC", "eNPW", "eVNPW", "Button1", "Button2"};
    QTest::newRow("change password")
        << Form::ChangePassword << QStringList{"ePW", "eNPW", "eVerifyNPW", "Button1", "Button2"};
    QTest::newRow("about") << Form::About << QStringList{"TMSFMXHTMLText1", "Button1"};
}

void TestAccessibility::tabChainFollowsReadingOrderWithNames()
{
    QFETCH(Form, form);
    QFETCH(QStringList, chain);
    QWidget *window = show(form);
    QVERIFY(window);
    // Keyboard focus takes effect only in an active window, so this wait has to come before
    // setFocus().
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *first = window->findChild<QWidget *>(chain.first());
    QVERIFY(first);
    first->setFocus(Qt::TabFocusReason);

    // A control may take several presses (a date edit's sections, a text's
    // links): each control counts once, until the focus is back at the start.
    QStringList walked{chain.first()};
    // Ends the walk if the focus never comes back: the two stops of the about form allow 8
    // presses, the 14 of the logged-in view allow 56.
    const qsizetype pressLimit = 4 * chain.size();
    for (qsizetype presses = 0; presses < pressLimit; ++presses) {
        // The name is checked on the control itself, whereas the key press below goes to whatever
        // has the focus, which may be an editor inside it.
        QWidget *focused = window->findChild<QWidget *>(walked.last());
        QVERIFY2(focused, qPrintable(walked.last()));
        QVERIFY2(!accessibleText(focused, QAccessible::Name).isEmpty(), qPrintable(walked.last()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget());
        const QString next = focusedControl();
        // The same name again means that the press moved within the control, for example from the
        // day to the month of a date.
        if (next != walked.last())
            walked.append(next);
        // Presses that stay inside the first control also give its name; the size check keeps them
        // from ending the walk. For stops A and B the list grows from A to A, B and then A, B, A,
        // where it ends.
        if (next == chain.first() && walked.size() > 1)
            break;
    }

    // Round the whole chain and back to its start.
    QCOMPARE(walked, chain + QStringList{chain.first()});
    // Icon buttons say in words what their picture shows.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->icon().isNull())
            continue;
        // The parent's name is added because a button inside another widget may have none, and the
        // message should still tell where it is.
        const QString which = button->objectName() + u'/' + button->parent()->objectName();
        QVERIFY2(!accessibleText(button, QAccessible::Name).isEmpty(), qPrintable(which));
        QVERIFY2(!accessibleText(button, QAccessible::Description).isEmpty(), qPrintable(which));
    }
}

// Widgets need the QApplication that this macro creates. The moc output is included below because
// the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
