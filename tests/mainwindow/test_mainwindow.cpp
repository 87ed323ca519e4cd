// The main window's login view, session commands, monitor and status bar,
// driven offscreen against the real server.
#include "busyindicator.h"
#include "clock.h"
#include "commandrunner.h"
#include "dm_database.h"
#include "form_kdmain.h"
#include "form_pientry.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "rawclient.h"
#include "tdbxconnection.h"
#include "testcertificate.h"
#include "tsqlconnection.h"
#include "ttabledataset.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"
#include "userguide.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// Most tests build their account from these two values and later compare the login fields and the
// stored settings with them.
const QString kEmail = QStringLiteral("ada@example.org");
const QString kPassword = QStringLiteral("Correct Horse 1");
// Compared as a whole with the message RequireLogin shows, so wording and line break have to match
// the window's text character by character.
const QString kNotLoggedIn = QStringLiteral("Your are not logged in.\r\nLogin then try again.");

QString userDetails()
{
    return QLatin1StringView(Settings::kSectionUserDetails);
}

// The fallback text separates a missing key from a stored empty value. A test that expects an
// empty string therefore also demands that the key exists, since "<absent>" would not compare
// equal.
QString storedEmail()
{
    return ReadConfigString(userDetails(), QLatin1StringView(Settings::kKeyEmail),
                            QStringLiteral("<absent>"));
}

// Counts the rows in the server's own database file, past the client and the protocol. The count
// stays -1 if opening or querying fails, so a failure cannot pass for "no sessions left".
int sessionCount(const QString &databasePath)
{
    int count = -1;
    {
        // The inner block ends the life of db and query before removeDatabase is called. Qt warns
        // about a connection that is still in use if a QSqlDatabase or QSqlQuery for it is alive
        // at that point.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sessions"));
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM sessions")) && query.next())
                count = query.value(0).toInt();
        }
    }
    // Frees the name, so that a second call within the same test can add the connection again.
    QSqlDatabase::removeDatabase(QStringLiteral("sessions"));
    return count;
}

const QString kNewPassword = QStringLiteral("Battery Staple 2");

// The boolean result of a method answered to a raw client, false on an error.
bool methodSucceeded(RawClient &client, const QString &method, const QJsonArray &values)
{
    // A reply without "values" gives an undefined JSON value, whose toArray() is empty, so it
    // fails the isEmpty() test. Otherwise the last element is taken as the result, and one that is
    // not a boolean counts as false.
    const QJsonArray answered =
        client.call(method, values).value(QStringLiteral("values")).toArray();
    return !answered.isEmpty() && answered.last().toBool();
}

// Ends the account's sessions the way another client or the clock would; the
// password the account has afterwards comes back, empty on a failure.
QString endSessionsElsewhere(const QString &how, const TestAccount &account, TestServer &server)
{
    // Instead of waiting, the sessions are made older in the database: last_used goes back by 2 *
    // 86400 = 172800 seconds, two days. The account itself is untouched, which is why the old
    // password is returned.
    if (how == QStringLiteral("a day unused")) {
        bool aged = false;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("age"));
            db.setDatabaseName(server.databasePath());
            QSqlQuery query(db);
            aged =
                db.open() && query.exec(QStringLiteral("PRAGMA busy_timeout = 5000")) &&
                query.exec(QStringLiteral("UPDATE sessions SET last_used = last_used - 2 * 86400"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("age"));
        return aged ? kPassword : QString();
    }
    RawClient other;
    if (!other.connectTo(server.host(), server.port()))
        return {};
    // The server receives this encoded form, made from e-mail and password together. The plain
    // kNewPassword is what goes back to the caller, who has to type it into the login view.
    const QString newCredential = EncodeLoginPassword(account.email, kNewPassword);
    if (how == QStringLiteral("password changed on another client")) {
        // A change needs a login on this second connection and the old credential as well as the
        // new one. The reset further down does without a login and presents a code instead.
        if (!account.login(other) ||
            !methodSucceeded(other, QStringLiteral("AccountChangePW"),
                             {account.userId, account.email, account.credential, newCredential}))
            return {};
        return kNewPassword;
    }
    // The order matters: the first call makes the server issue a code, and because || stops at the
    // first failure, latestCodeFor is evaluated only once that request has succeeded.
    if (!methodSucceeded(other, QStringLiteral("AccountResetPW_req"), {account.email}) ||
        !methodSucceeded(other, QStringLiteral("AccountResetPW"),
                         {account.email, server.latestCodeFor(account.email), newCredential}))
        return {};
    return kNewPassword;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with _data
// supplies rows, and puts init and cleanup around every run. Tests share nothing but the two
// members, which are set up anew each time, so they do not depend on their order.
class TestLoginView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsInLoginViewWithRememberedEmail();
    void userLabelBeforeShowAndInLoginView();
    void loginLogsIn_data();
    void loginLogsIn();
    void enterInEmailFieldDoesNothing();
    void offlineQuestionAnsweredNoSendsNothing();
    void wrongPasswordIsRefused();
    void refusedAccountsLeaveNobodyLoggedIn_data();
    void refusedAccountsLeaveNobodyLoggedIn();
    void serverErrorDuringLoginReachesTheReport();
    void logoutReturnsToLoginView();
    void logoutWhenNobodyIsLoggedIn();
    void logoutRequestIsAnsweredAlike_data();
    void logoutRequestIsAnsweredAlike();
    void closeWhileLoggedInEndsTheSession();
    void connectionClosedByTheServerIsReopened();
    void sessionEndedElsewhereReturnsToLoginView_data();
    void sessionEndedElsewhereReturnsToLoginView();
    void entryDialogKeepsItsContentWhenTheSessionEnded();
    void exitWhileTheMonitorIsMidProbe();
    void builtUserGuideIsAWholePage();
    void requireLoginRefusesAndAborts();
    void nothingToSetup_data();
    void nothingToSetup();
    void closeAnsweredNoKeepsWindowAndSession_data();
    void closeAnsweredNoKeepsWindowAndSession();
    void closeAnsweredYesCloses();
    void monitorFollowsTheServer();
    void clockShowsDateAndTimeWithTwoLeadingBlanks();
    void linksOpenThroughTheShell();
    void userGuideOpensTheLocalFile();
    void missingUserGuideIsReported();
    void userGuideIsFoundBesideTheProgramOrInstalled_data();
    void userGuideIsFoundBesideTheProgramOrInstalled();
    void shortcutsAreInTheMenus();
    void firstStartIsCentredAtItsDesignSize();
    void placementIsRestored();

private:
    // Declared before m_window, so that the implicit destruction, which runs in reverse order,
    // also takes the window down before the database it was given.
    std::unique_ptr<GuiTestEnvironment> m_env;
    MainWindowHarness m_window;
};

void TestLoginView::initTestCase()
{
    // Once is enough for the whole run, unlike the environment, which init replaces for every test
    // and data row.
    RegisterIconResources();
}

// A new environment for each run keeps accounts, sessions and recorded messages of one test out of
// the next. The harness needs the database before a test calls make() or show().
void TestLoginView::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
}

void TestLoginView::cleanup()
{
    // The window works on m_env's database and therefore has to go first.
    m_window.reset();
    // The clock is replaced through a free function and would outlast the environment. Resetting
    // it here also covers a test that returned early from a failed check.
    SetClockForTesting({});
    m_env.reset();
}

void TestLoginView::startsInLoginViewWithRememberedEmail()
{
    // Written before the window is shown, because the login view is expected to have the address
    // filled in as soon as it appears.
    WriteConfigString(userDetails(), QLatin1StringView(Settings::kKeyEmail), kEmail);
    m_window.show();

    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(!m_window.child<QWidget>("pMain")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), QString());
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->echoMode(), QLineEdit::Password);
    QVERIFY(!m_window.child<QLineEdit>("eClipBoard")->isVisible());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Morvale Keldrona"));
    QVERIFY(m_env->messages().shown().isEmpty());
}

void TestLoginView::userLabelBeforeShowAndInLoginView()
{
    // make() builds the window without showing it, which allows the label to be read in both
    // states: the text set at construction differs from the one the login view puts there.
    m_window.make();
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("Not logged in"));
    m_window->show();
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("User not logged in"));
}

void TestLoginView::loginLogsIn_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("Login button") << false;
    QTest::newRow("Enter in the password field") << true;
}

void TestLoginView::loginLogsIn()
{
    QFETCH(bool, byEnter);
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    m_window.show();
    // A login attempted while the window still counts as offline brings up a question first, as
    // offlineQuestionAnsweredNoSendsNothing shows. Waiting for the monitor's report keeps that
    // question out of this test.
    QVERIFY(m_window.waitOnline());

    m_window.typeLogin(kEmail, kPassword);
    if (byEnter)
        QTest::keyClick(m_window.child<QLineEdit>("eLoginPass"), Qt::Key_Return);
    else
        QTest::mouseClick(m_window.child<QPushButton>("bLogin"), Qt::LeftButton);

    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
    QVERIFY(!m_window.child<QWidget>("tbLogin")->isVisible());
    // A successful login empties the password field, whereas the refused logins further down leave
    // it filled for another try.
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), QString());
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("Logged in (Test User)"));
    QCOMPARE(storedEmail(), kEmail);
    QVERIFY(!m_env->messages().texts().contains(QStringLiteral("Login failed, try again.")));
}

void TestLoginView::enterInEmailFieldDoesNothing()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    m_window.show();
    QVERIFY(m_window.waitOnline());
    // Both fields hold valid data, so a login would succeed if Enter in the e-mail field started
    // one.
    m_window.typeLogin(kEmail, kPassword);

    QTest::keyClick(m_window.child<QLineEdit>("eLoginEmail"), Qt::Key_Return);

    QVERIFY(!m_env->database().ud.LoggedIn);
    // Still unset, which shows that no attempt was begun at all, not merely that one failed.
    QVERIFY(!m_env->database().dbConnectionSet);
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(m_env->messages().shown().isEmpty());
}

void TestLoginView::offlineQuestionAnsweredNoSendsNothing()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    m_window.show(); // the monitor's first report has not been let in: still offline
    QVERIFY(!m_window->IsOnline());
    // The answer has to be queued beforehand: login() returns only after the question has come up
    // and been answered.
    m_env->messages().setNextAnswers({false});

    m_window.login(kEmail, kPassword);

    QCOMPARE(m_env->messages().shown().size(), 1);
    QCOMPARE(m_env->messages().shown().first().kind, MessageKind::Information);
    QCOMPARE(m_env->messages().lastText(),
             QStringLiteral("You are not online, still try logging in?"));
    // Nothing went out: the data module has not even taken the server address.
    QVERIFY(!m_env->database().dbConnectionSet);
    QVERIFY(!m_env->database().sqlCon->Connected());
    QVERIFY(!m_env->database().ud.LoggedIn);
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), kPassword);
}

void TestLoginView::wrongPasswordIsRefused()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    m_window.show();
    QVERIFY(m_window.waitOnline());

    m_window.login(kEmail, QStringLiteral("not the password"));

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Login failed, try again.")});
    QVERIFY(!m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    // An empty string and not "<absent>": the key is there, but a failed login leaves no address
    // in it.
    QCOMPARE(storedEmail(), QString());
}

void TestLoginView::refusedAccountsLeaveNobodyLoggedIn_data()
{
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unverified")
        << false
        << QStringLiteral(
               "You are not a verified user.\r\nPlease verify your account then try again.");
    QTest::newRow("inactive") << true
                              << QStringLiteral("You are not an active user.\r\nPlease contact "
                                                "Morvale Technologies Ltd for any queries.");
}

void TestLoginView::refusedAccountsLeaveNobodyLoggedIn()
{
    QFETCH(bool, verified);
    QFETCH(QString, expected);
    if (verified) {
        QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
        // The account is made in the usual way and then switched off directly in the server's
        // database. The update needs no condition, since this environment holds just the one
        // account.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("deactivate"));
        db.setDatabaseName(m_env->server().databasePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The server has the file open too; a lock is waited out for up to five seconds instead of
        // failing the update at once.
        QVERIFY(query.exec(QStringLiteral("PRAGMA busy_timeout = 5000")));
        QVERIFY(query.exec(QStringLiteral("UPDATE users SET active = 0")));
        // The statement is finished and the connection closed here; both objects then go out of
        // scope with the block, before removeDatabase below.
        query.finish();
        db.close();
    } else {
        QVERIFY(m_env->createUnverifiedAccount(kEmail, kPassword));
    }
    // Stands outside the block because db and query must be gone by then. In the unverified row no
    // such connection was added and there is nothing to remove.
    QSqlDatabase::removeDatabase(QStringLiteral("deactivate"));
    m_window.show();
    QVERIFY(m_window.waitOnline());

    m_window.login(kEmail, kPassword);

    QCOMPARE(m_env->messages().texts(), QStringList{expected});
    // The address is remembered although nobody is logged in. That differs from a wrong password,
    // after which the stored value is empty.
    QCOMPARE(storedEmail(), kEmail);
    QVERIFY(!m_env->database().ud.LoggedIn);
    QCOMPARE(m_env->database().ud.UserID, 0);
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), kPassword);
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("User not logged in"));
}

void TestLoginView::serverErrorDuringLoginReachesTheReport()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    m_window.show();
    QVERIFY(m_window.waitOnline());
    // Longer than any e-mail the server stores: it answers with an error.
    const QString overlong = QString(300, QLatin1Char('a')) + QStringLiteral("@example.org");

    // The address has 300 + 12 = 312 characters. The error must end up as one message of kind
    // Error, with the login view and the typed password left as they were.
    m_window.login(overlong, kPassword);

    QCOMPARE(m_env->messages().shown().size(), 1);
    QCOMPARE(m_env->messages().shown().first().kind, MessageKind::Error);
    QVERIFY(!m_env->messages().lastText().isEmpty());
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), kPassword);

    // The window is still usable.
    m_env->messages().clear();
    m_window.login(kEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
}

void TestLoginView::logoutReturnsToLoginView()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    // Drops whatever the login reported, so that the check for no messages below speaks about the
    // logout alone.
    m_env->messages().clear();

    m_window.child<QAction>("miLogout")->trigger();

    QVERIFY(m_env->messages().shown().isEmpty());
    QVERIFY(!m_env->database().ud.LoggedIn);
    QCOMPARE(m_env->database().ud.UserID, 0);
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(!m_window.child<QWidget>("pMain")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), QString());
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("User not logged in"));
    // The session ended on the server, not only in the window.
    QCOMPARE(sessionCount(m_env->server().databasePath()), 0);
}

void TestLoginView::logoutWhenNobodyIsLoggedIn()
{
    m_window.show();

    m_window.child<QAction>("miLogout")->trigger();

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("You are not logged in.")});
}

void TestLoginView::requireLoginRefusesAndAborts()
{
    m_window.show();
    CommandRunner runner;
    bool passed = false;

    // RequireLogin does not return to its caller when nobody is logged in. It leaves the lambda,
    // and run() absorbs that, so control comes back here with passed still false.
    runner.run([&] {
        m_window->RequireLogin();
        passed = true;
    });

    QVERIFY(!passed);
    QCOMPARE(m_env->messages().texts(), QStringList{kNotLoggedIn});
}

void TestLoginView::nothingToSetup_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Setup button") << false;
    QTest::newRow("Setup menu item") << true;
}

void TestLoginView::nothingToSetup()
{
    QFETCH(bool, fromMenu);
    m_window.show();

    if (fromMenu)
        m_window.child<QAction>("MenuItem9")->trigger();
    else
        m_window.child<QToolButton>("sbSetup")->click();

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Nothing to setup")});
}

void TestLoginView::closeAnsweredNoKeepsWindowAndSession_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << QStringLiteral("button");
    QTest::newRow("Close menu item") << QStringLiteral("menu");
    QTest::newRow("close box") << QStringLiteral("box");
}

void TestLoginView::closeAnsweredNoKeepsWindowAndSession()
{
    QFETCH(QString, how);
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    m_env->messages().clear();
    // Queued before the close is triggered, since the question is asked and answered while the
    // trigger is still running.
    m_env->messages().setNextAnswers({false});

    // All three ways must ask the same question. Calling close() directly also returns a result,
    // and false there means that the window refused the close event.
    if (how == QStringLiteral("button"))
        QTest::mouseClick(m_window.child<QToolButton>("sbClose"), Qt::LeftButton);
    else if (how == QStringLiteral("menu"))
        m_window.child<QAction>("MenuItem24")->trigger();
    else
        QVERIFY(!m_window->close());

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Exit Morvale Keldrona?")});
    QCOMPARE(m_env->messages().shown().first().kind, MessageKind::Confirmation);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
}

void TestLoginView::closeAnsweredYesCloses()
{
    m_window.show();
    m_env->messages().setNextAnswers({true});

    m_window.child<QAction>("MenuItem24")->trigger();

    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Exit Morvale Keldrona?")});
}

void TestLoginView::monitorFollowsTheServer()
{
    m_window.show();
    auto *state = m_window.child<QLabel>("lblOffline");
    auto *ball = m_window.child<QLabel>("imgOL");
    auto *spinner = m_window.child<BusyIndicator>("indOL");
    // Online is shown in (0, 100, 0), a dark green, and offline in (165, 42, 42), a reddish brown.
    const QColor online(0x00, 0x64, 0x00);
    const QColor offline(0xa5, 0x2a, 0x2a);
    // The window starts out offline: no events have been processed since show(), so no report of
    // the monitor can have been taken in yet.
    QCOMPARE(state->text(), QStringLiteral("Offline"));
    QCOMPARE(state->palette().color(QPalette::WindowText), offline);
    QVERIFY(spinner->isVisible() && spinner->isAnimating());

    // The macro runs the event loop until the text matches or ten seconds are over, which lets the
    // monitor's report arrive. The checks after it run without further event processing, so label,
    // colour, ball and spinner have to change in one step.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Online"), 10000);
    QVERIFY(m_window->IsOnline());
    QCOMPARE(state->palette().color(QPalette::WindowText), online);
    QVERIFY(ball->isVisible());
    QVERIFY(!spinner->isVisible() && !spinner->isAnimating());

    m_env->server().stop();
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Offline"), 12000);
    QVERIFY(!m_window->IsOnline());
    QCOMPARE(state->palette().color(QPalette::WindowText), offline);
    QVERIFY(!ball->isVisible());
    QVERIFY(spinner->isVisible() && spinner->isAnimating());

    // The same port is needed because the window keeps using the address it was started with; on
    // another port it would stay offline.
    QVERIFY(m_env->server().restartOnSamePort());
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Online"), 12000);
    QVERIFY(m_window->IsOnline());
}

void TestLoginView::clockShowsDateAndTimeWithTwoLeadingBlanks()
{
    const QDateTime fixed(QDate(2031, 7, 4), QTime(21, 5, 9));
    // Installed before show(), since the label is expected to carry the time as soon as the window
    // appears.
    SetClockForTesting([fixed] { return fixed; });
    m_window.show();
    auto *clock = m_window.child<QLabel>("lTimer");

    // Shown with the window, before the timer's first interval.
    QVERIFY(clock->text().contains(QStringLiteral("2031")));
    // Together with the next check this means exactly two blanks: the first demands at least two,
    // the second rejects a third.
    QVERIFY(clock->text().startsWith(QStringLiteral("  ")));
    QVERIFY(!clock->text().startsWith(QStringLiteral("   ")));
    // The format may depend on the locale, so only a fragment is compared. Both 21:05:09 and
    // 9:05:09 PM contain it.
    QVERIFY(clock->text().contains(QStringLiteral("05:09")) ||
            clock->text().contains(QStringLiteral("5:09")));
    QVERIFY(clock->text().contains(QStringLiteral(":09")));
}

void TestLoginView::linksOpenThroughTheShell()
{
    m_window.show();
    auto *about = m_window.child<QLabel>("htmAboutKD");
    QCOMPARE(about->textFormat(), Qt::RichText);
    QVERIFY(about->text().contains(QStringLiteral("<b>Morvale Keldrona</b>")));
    // Captures what stands between the quotes of each href, so the test follows the label's real
    // links and does not repeat their addresses.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    QStringList targets;
    for (const QRegularExpressionMatch &match : href.globalMatch(about->text()))
        targets << match.captured(1);
    QCOMPARE(targets.size(), 3);
    QVERIFY(!targets.first().contains(QStringLiteral("://"))); // the maker's, without a scheme

    // Emitting the signal replaces a click on the link, whose position inside the rich text
    // depends on font and layout.
    for (const QString &target : targets)
        emit about->linkActivated(target);
    QTest::mouseClick(m_window.child<QLabel>("lblWebsite"), Qt::LeftButton);

    const QStringList &opened = m_env->openedUrls();
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened.at(0), QStringLiteral("http://") + targets.at(0));
    QCOMPARE(opened.at(1), targets.at(1));
    QCOMPARE(opened.at(2), targets.at(2));
    QVERIFY(opened.at(3).startsWith(QStringLiteral("https://")));
    QVERIFY(opened.at(3).contains(m_window.child<QLabel>("lblWebsite")->text()));
}

void TestLoginView::userGuideOpensTheLocalFile()
{
    // The guide is looked for beside the running program, which here is the test executable, so a
    // small file is put there for the duration of the key press.
    QFile guide(QDir(QCoreApplication::applicationDirPath())
                    .filePath(QLatin1StringView(kUserGuideFileName)));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    guide.write("<html><body>guide</body></html>");
    guide.close();
    m_window.show();
    // Shortcuts are matched against the active window; without this the F1 key press could go
    // nowhere.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    QTest::keyClick(m_window.get(), Qt::Key_F1);
    // Removed before the first comparison, because a failing QCOMPARE returns from the test at
    // once and would leave the file behind for missingUserGuideIsReported. The path can still be
    // worked out afterwards, as absoluteFilePath() does not need the file to exist.
    guide.remove();

    QCOMPARE(m_env->messages().shown().size(), 0);
    QCOMPARE(
        m_env->openedUrls(),
        QStringList{
            QUrl::fromLocalFile(QFileInfo(guide).absoluteFilePath()).toString(QUrl::FullyEncoded)});
}

void TestLoginView::missingUserGuideIsReported()
{
    // The result is not checked, since a file that was never there suits the test just as well.
    QFile::remove(QDir(QCoreApplication::applicationDirPath())
                      .filePath(QLatin1StringView(kUserGuideFileName)));
    m_window.show();

    m_window.child<QAction>("mUserGuide")->trigger();

    QVERIFY(m_env->openedUrls().isEmpty());
    QCOMPARE(m_env->messages().shown().size(), 1);
    // The message has to name the file, so that the user knows what is missing.
    QVERIFY(m_env->messages().lastText().contains(QLatin1StringView(kUserGuideFileName)));
}

void TestLoginView::userGuideIsFoundBesideTheProgramOrInstalled_data()
{
    // Folders below a prefix that hold a guide; the one expected to be opened.
    QTest::addColumn<QStringList>("holding");
    QTest::addColumn<QString>("expected");
    const QString beside = QStringLiteral("bin");
    const QString installed = QStringLiteral("share/doc/keldrona");
    QTest::newRow("build tree: beside the program") << QStringList{beside} << beside;
    QTest::newRow("installed: the documentation folder") << QStringList{installed} << installed;
    // The installed folder comes first in the list and is also created first, so neither order can
    // be the reason that the one beside the program wins.
    QTest::newRow("both: beside the program wins") << QStringList{installed, beside} << beside;
    QTest::newRow("neither") << QStringList{} << QString();
}

void TestLoginView::userGuideIsFoundBesideTheProgramOrInstalled()
{
    QFETCH(QStringList, holding);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    // Made in every row, also where it holds no guide, because it plays the program's folder from
    // which the search starts.
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    for (const QString &folder : holding) {
        QVERIFY(root.mkpath(folder));
        // Opening for writing creates an empty file, which is enough: the search goes by the
        // file's presence, not its content.
        QFile guide(root.filePath(folder + u'/' + QLatin1StringView(kUserGuideFileName)));
        QVERIFY(guide.open(QIODevice::WriteOnly));
    }

    const QString found = FindUserGuide(root.filePath(QStringLiteral("bin")));

    QCOMPARE(found, expected.isEmpty()
                        ? QString()
                        : root.filePath(expected + u'/' + QLatin1StringView(kUserGuideFileName)));
}

void TestLoginView::shortcutsAreInTheMenus()
{
    m_window.show();
    QVERIFY(m_window.child<QAction>("MenuItem24")
                ->shortcuts()
                .contains(QKeySequence(QStringLiteral("Ctrl+Q"))));
    QVERIFY(m_window.child<QAction>("mUserGuide")
                ->shortcuts()
                .contains(QKeySequence(QStringLiteral("F1"))));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Answered with No, so that the window must still be visible after the shortcut has asked its
    // question.
    m_env->messages().setNextAnswers({false});

    QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Exit Morvale Keldrona?")});
    QVERIFY(m_window->isVisible());
}

void TestLoginView::firstStartIsCentredAtItsDesignSize()
{
    m_window.show();
    QCOMPARE(m_window->size(), QSize(1122, 807));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring is demanded only where the screen can hold the whole window; on a smaller one the
    // size alone is checked.
    if (available.width() >= 1122 && available.height() >= 807)
        QCOMPARE(m_window->geometry().center(), available.center());
}

void TestLoginView::placementIsRestored()
{
    m_window.show();
    // Differs from the design size of 1122 x 807 in both directions, so a window that merely fell
    // back to its defaults would not pass.
    const QRect placed(40, 30, 1180, 820);
    m_window->setGeometry(placed);
    m_env->messages().setNextAnswers({true});
    QVERIFY(m_window->close());
    // Destroys the first window. The stored text, in the order left, top, width, height, is then
    // all that the next show() has to go by.
    m_window.reset();
    QCOMPARE(ReadConfigString(QLatin1StringView(Settings::kSectionWindow),
                              QLatin1StringView(Settings::kKeyWindowGeometry), QString()),
             QStringLiteral("40,30,1180,820"));

    m_window.show();

    QCOMPARE(m_window->geometry(), placed);
}

void TestLoginView::logoutRequestIsAnsweredAlike_data()
{
    QTest::addColumn<bool>("liveToken");
    QTest::newRow("live session") << true;
    QTest::newRow("unknown token") << false;
}

// The server must give the same reply whether or not the token belongs to a session, so that a
// logout request does not tell which tokens exist. The second half checks that the two cases
// nevertheless differ in effect.
void TestLoginView::logoutRequestIsAnsweredAlike()
{
    QFETCH(bool, liveToken);
    RawClient client;
    QVERIFY(client.connectTo(m_env->server().host(), m_env->server().port()));
    const auto account = m_env->createVerifiedAccount(kEmail, kPassword);
    QVERIFY(account);
    QVERIFY(account->login(client));
    const QString token = client.session();
    QVERIFY(!token.isEmpty());
    // Overwrites the first four characters of a copy. The length stays the same, and the real
    // token is kept for the check at the end.
    if (!liveToken)
        client.setSession(QString(token).replace(0, 4, QStringLiteral("AAAA")));

    const QJsonObject reply = client.request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("logout")}, {QStringLiteral("id"), 77}});

    // The whole object is compared: the request's id comes back and nothing beside it, in
    // particular no "error".
    QCOMPARE(reply, (QJsonObject{{QStringLiteral("id"), 77}}));
    // With the real token restored, the list call shows what the logout did. If the live token was
    // sent, its session is over and the call is answered with an error; if the altered one was
    // sent, the session is untouched and the call succeeds.
    client.setSession(token);
    const QJsonObject list = client.call(QStringLiteral("piGetList"), QJsonArray{account->userId});
    QCOMPARE(list.contains(QStringLiteral("error")), liveToken);
}

void TestLoginView::closeWhileLoggedInEndsTheSession()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    // Makes the 0 at the end meaningful: there was a session, and closing the window ended it.
    QCOMPARE(sessionCount(m_env->server().databasePath()), 1);
    m_env->messages().setNextAnswers({true});

    QVERIFY(m_window->close());

    // Counted right after close() has returned, so the logout must have reached the server by then
    // and may not be left for later.
    QCOMPARE(sessionCount(m_env->server().databasePath()), 0);
}

void TestLoginView::connectionClosedByTheServerIsReopened()
{
    // Replaces the environment from init with one whose server drops idle connections after one
    // second. The harness still refers to the old database at this point and has to be given the
    // new one as well.
    m_env = std::make_unique<GuiTestEnvironment>(
        QStringList{QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    QVERIFY(m_env->database().LoginSuccessful(kEmail, kPassword));
    // Fetched before the pause, so that the wait watches the very connection that the server is
    // going to close.
    TDBXConnection *before = m_env->database().sqlCon->DBXConnection();

    // The user pauses past the server's idle timeout.
    QTRY_VERIFY_WITH_TIMEOUT(before->ClosedByPeer(), 10000);

    // The next call has to succeed without another login, although the connection is gone. The
    // account has no entries yet, so a real answer is a list that exists and is empty, which
    // differs from a null pointer.
    const auto server = m_env->database().MakeServerMethods();
    const TTableDataSet *rows = server->piGetList(m_env->database().ud.UserID);
    QVERIFY(m_env->database().sqlCon->Connected());
    QVERIFY(rows && rows->IsEmpty());
}

void TestLoginView::sessionEndedElsewhereReturnsToLoginView_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("password changed") << QStringLiteral("password changed on another client");
    QTest::newRow("password reset") << QStringLiteral("password reset");
    QTest::newRow("expired") << QStringLiteral("a day unused");
}

void TestLoginView::sessionEndedElsewhereReturnsToLoginView()
{
    QFETCH(QString, how);
    const auto account = m_env->createVerifiedAccount(kEmail, kPassword);
    QVERIFY(account);
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    // Which password comes back depends on the row: the new one after a change or a reset, the old
    // one after expiry. An empty string means that the sessions could not be ended.
    const QString passwordNow = endSessionsElsewhere(how, *account, m_env->server());
    QVERIFY(!passwordNow.isEmpty());
    m_env->messages().clear();

    // Any command that asks the server would do; refetching the list needs no input and opens no
    // dialog.
    QTest::mouseClick(m_window.child<QToolButton>("sbRefetch"), Qt::LeftButton);

    QCOMPARE(m_env->messages().texts(), QStringList{QLatin1StringView(kSessionEndedMessage)});
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(!m_window.child<QWidget>("pMain")->isVisible());
    QVERIFY(!m_env->database().ud.LoggedIn);
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("User not logged in"));
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), QString());

    // The ended token is not sent again: the next login gets a session of its own.
    m_env->messages().clear();
    // The address is still in its field, as checked above, so typing the password is enough.
    m_window.child<QLineEdit>("eLoginPass")->setFocus();
    QTest::keyClicks(m_window.child<QLineEdit>("eLoginPass"), passwordNow);
    QTest::keyClick(m_window.child<QLineEdit>("eLoginPass"), Qt::Key_Return);
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestLoginView::entryDialogKeepsItsContentWhenTheSessionEnded()
{
    const auto account = m_env->createVerifiedAccount(kEmail, kPassword);
    QVERIFY(account);
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    // Filled in while the dialog is open and checked after it has closed, because a failing
    // QVERIFY inside the lambda would merely leave the lambda and let the test go on.
    bool keptOpen = false;
    bool windowWaited = false;
    QString keptTitle;
    // Registered before the button is clicked: the click below does not return until the modal
    // dialog is closed, so everything done to the dialog has to happen from here.
    m_window.onModalDialog<TformpiEntry>([&](TformpiEntry &dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit *>("eAT"), QStringLiteral("Home mail"));
        QTest::keyClicks(dialog.findChild<QLineEdit *>("eLN"), QStringLiteral("ada"));
        QTest::keyClicks(dialog.findChild<QLineEdit *>("ePW"), QStringLiteral("s3cret!"));
        // The session is ended after the fields were filled and before Save, which makes saving
        // the first call to meet the ended session. qFatal stops the run, since the lambda cannot
        // fail the test by itself.
        if (endSessionsElsewhere(QStringLiteral("password changed on another client"), *account,
                                 m_env->server())
                .isEmpty())
            qFatal("the session could not be ended elsewhere");
        m_env->messages().clear();
        QTest::mouseClick(dialog.findChild<QPushButton *>("bSave"), Qt::LeftButton);
        keptOpen = dialog.isVisible();
        keptTitle = dialog.findChild<QLineEdit *>("eAT")->text();
        // The window waits until the user closes the dialog.
        windowWaited = m_window.child<QWidget>("pMain")->isVisible();
        // Ends the dialog's modal loop; without it the click that opened the dialog would never
        // return.
        QTest::mouseClick(dialog.findChild<QPushButton *>("bCancel"), Qt::LeftButton);
    });

    QTest::mouseClick(m_window.child<QToolButton>("sbNewPW"), Qt::LeftButton);

    QVERIFY(keptOpen);
    QVERIFY(windowWaited);
    QCOMPARE(keptTitle, QStringLiteral("Home mail"));
    // Exactly one message: the window must not report the ended session again when it goes to the
    // login view after the dialog.
    QCOMPARE(m_env->messages().texts(), QStringList{QLatin1StringView(kSessionEndedMessage)});
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(!m_env->database().ud.LoggedIn);
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
}

// Runs a client in a process of its own, because the time a whole program needs to exit is
// measured. Closing must not wait for a probe that will never be answered.
void TestLoginView::exitWhileTheMonitorIsMidProbe()
{
    // Serves as the client's settings folder too; its path is passed as the only argument and it
    // holds both the certificate and the settings file.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(
        MakeTestCertificate(folder.path(), QStringLiteral("server"), QStringLiteral("localhost")));
    // Accepts and never answers: the monitor's TLS handshake never completes.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which is then written into the settings in
    // place of %1.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // The sockets are taken and kept without ever being read or written. A list that is no longer
    // empty also tells the test that the client has connected.
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held.append(socket);
    });
    QFile settings(folder.filePath(QLatin1StringView(Settings::kFileName)));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Remote Server]\nServer IP=127.0.0.1\nServer port=%1\n"
                                  "Server certificate=server.pem\n")
                       .arg(silent.serverPort())
                       .toUtf8());
    // Closing writes out what is buffered, so the client finds the complete file when it starts.
    settings.close();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(KELDRONA_CLOSING_CLIENT), {folder.path()});
    QVERIFY(client.waitForStarted());
    // From this moment the TCP connection stands and the handshake is pending, the state in which
    // the exit is to be tried. The 20 seconds include the client's start.
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 20000);

    QElapsedTimer exiting;
    exiting.start();
    client.write("close\n");
    // Allows far more than the limit below, so that a slow exit is reported with its time: one of
    // 3000 ms passes here and then fails the next check, which prints 3000.
    QVERIFY(client.waitForFinished(10000));

    QVERIFY2(exiting.elapsed() < 1000, qPrintable(QString::number(exiting.elapsed())));
    // Checked before the exit code, which is meaningful only after a normal exit and not after a
    // crash.
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
}

void TestLoginView::builtUserGuideIsAWholePage()
{
    QFile guide(QStringLiteral(KELDRONA_USER_GUIDE));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(guide.readAll());
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Each heading is looked for as a complete h2 element, so the same words in running text or in
    // a link do not count. A failure names the heading that is missing.
    for (const char *heading : {"Signing up", "Verifying your account", "Logging in",
                                "Groups and search", "Forgotten password", "Changing your password",
                                "The settings file", "Running the server"})
        QVERIFY2(page.contains(QStringLiteral("<h2>%1</h2>").arg(QLatin1StringView(heading))),
                 heading);
}

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this .cpp, so the generated moc file has to be included after it; without that its
// meta-object would be undefined at link time.
QTEST_MAIN(TestLoginView)
#include "test_mainwindow.moc"
