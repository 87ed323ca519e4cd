// The vault locks after minutes without input, when the desktop session
// locks and, if set, on minimise; a lock is a logout that leaves nothing
// behind but the e-mail and an entry the user had not saved.
#include "clock.h"
#include "dm_database.h"
#include "form_about.h"
#include "form_kdmain.h"
#include "form_pientry.h"
#include "frametap.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "rawclient.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");
// Both accounts are created with this password, so a login as the other user differs from the
// first in the e-mail alone.
const QString kPassword = QStringLiteral("Correct Horse 1");
const QString kOtherEmail = QStringLiteral("bob@example.org");
// The umlaut takes non-ASCII text through encryption, storage and the copy button as well as the
// clipboard.
const QString kCopied = QStringLiteral("Pässw0rd!");
// The fake manager hands out this path and the logind row sends its Lock signal from it, so both
// have to use the same value for the window to take the signal as its own.
const QString kLoginSessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");

void writeUserSetting(const char *key, const QString &value)
{
    WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails), QLatin1StringView(key),
                      value);
}

// Answers logind's one question, which session this program runs in.
class FakeLoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    int asked = 0;

public slots:
    // Both lookups ignore their argument and give the same session, so it does not matter whether
    // the caller asks by session id or by process id. The slots run in this thread and answer
    // while its event loop turns.
    QDBusObjectPath GetSession(const QString &)
    {
        ++asked;
        return QDBusObjectPath(kLoginSessionPath);
    }
    QDBusObjectPath GetSessionByPID(uint)
    {
        ++asked;
        return QDBusObjectPath(kLoginSessionPath);
    }
};

} // namespace

// Each test function, and each data row of one, runs between init() and cleanup(), so it gets its
// own server, database, window and start time. The private bus is shared by the whole run. Time in
// the tests is m_now: adding to it moves the program's clock without real waiting, while timers
// still run in real time.
class TestAutoLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void idleTimeLocksAndLeavesNothingBehind();
    void idleLockNeverAtZeroMinutes();
    void desktopSessionLockLocks_data();
    void desktopSessionLockLocks();
    void minimiseLocksWhenSet_data();
    void minimiseLocksWhenSet();
    void lockClosesOpenDialogs();
    void unsavedEntryOpensAgainForTheSameUser_data();
    void unsavedEntryOpensAgainForTheSameUser();
    void unsavedEntryIsNotShownToAnotherUser();
    void exitAsksBeforeDroppingTheUnsavedEntry();
    void lockWaitsForALongOperation();
    void idleLockWaitingForALongOperation_data();
    void idleLockWaitingForALongOperation();

private:
    void showLoggedIn();
    void seedAndCopyPassword();
    void lockByMinimising();
    // Opens the entry dialog by that button, types into it and locks.
    void lockWhileTyping(const char *button, const std::function<void(TformpiEntry &)> &type);
    // Needs both signs of a lock: the account logged out and the login page showing. Qt counts a
    // minimised window as visible, so the second one also holds after a lock by minimising.
    bool isLocked() const;
    void verifyLocked(const QString &line);
    // Emits the signal on the private bus until the window has locked: its
    // match rule may reach the bus after the first one.
    bool sendUntilLocked(const QDBusMessage &signal);
    QDBusConnection fakeDesktop() const;

    // The tap forwards to this environment's server and the window works on its database, so
    // cleanup() destroys it after both.
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<FrameTap> m_tap;
    MainWindowHarness m_window;
    QProcess m_bus;
    // Stays empty when no dbus-daemon is installed, which is how desktopSessionLockLocks() knows
    // to skip.
    QString m_busAddress;
    FakeLoginManager m_loginManager;
    // Read through a captured this by the clock function set in init(), so a change here takes
    // effect at the next look at the clock.
    QDateTime m_now;
};

void TestAutoLock::initTestCase()
{
    RegisterIconResources();
    // Both buses of the window are a private one, started here, before the
    // first window asks for either.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Returning without a failure lets the tests that need no bus still run; a failed check here
    // would keep the whole class from running.
    if (daemon.isEmpty())
        return;
    // Without forking, the daemon stays the direct child of m_bus, so cleanupTestCase() can stop
    // it. The printed address is the first line it writes.
    m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address")});
    QVERIFY(m_bus.waitForReadyRead(10000));
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
    // One daemon stands in for the session bus and the system bus, so the single fake desktop
    // connection can play the screen saver and logind alike.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toUtf8());
    qputenv("XDG_SESSION_ID", "37");
    QDBusConnection desktop = fakeDesktop();
    QVERIFY(desktop.isConnected());
    // A match rule that names a well-known service passes signals from that name's owner alone, so
    // the sending connection has to own both names before a test emits anything.
    QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/login1"), &m_loginManager,
                                   QDBusConnection::ExportAllSlots));
}

void TestAutoLock::cleanupTestCase()
{
    // The named connection is closed while its daemon still runs. If no daemon was started there
    // is no connection of that name and nothing happens.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake desktop"));
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

// Qt returns the existing connection when the name is already in use. Later calls therefore get
// the one that owns the service names registered in initTestCase(), not a fresh one.
QDBusConnection TestAutoLock::fakeDesktop() const
{
    return QDBusConnection::connectToBus(m_busAddress, QStringLiteral("fake desktop"));
}

void TestAutoLock::init()
{
    // Order matters here: the server must be up before the tap can be pointed at it, and the tap's
    // port must be known before it is written to the configuration the window connects by.
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    // The window reaches the server through a tap that sees its session token.
    m_tap = std::make_unique<FrameTap>(m_env->server().host(), m_env->server().port());
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerPort), QString::number(m_tap->port()));
    // The window shares this database object, so the tests can read its login state from
    // m_env->database().ud.
    m_window.useDatabase(m_env->database());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    // The clipboard belongs to the whole process, so a password copied in an earlier test would
    // still be there.
    QGuiApplication::clipboard()->clear();
    m_now = QDateTime(QDate(2026, 3, 4), QTime(9, 0));
    SetClockForTesting([this] { return m_now; });
}

void TestAutoLock::cleanup()
{
    // The window goes first because it uses the database, the tap and the clock. The tap goes
    // before the server it forwards to.
    m_window.reset();
    // An empty function takes the test clock away again, so nothing keeps calling a lambda tied to
    // this object.
    SetClockForTesting({});
    m_tap.reset();
    m_env.reset();
}

// A failed QVERIFY leaves just this helper: the test is marked as failed, but its caller carries
// on with the next line. The same goes for the other void helpers.
void TestAutoLock::showLoggedIn()
{
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
}

// Needs a logged-in user, since the entry is stored under database.ud.UserID. It leaves the entry
// as the current row, which the edit button needs too, and its password on the clipboard.
void TestAutoLock::seedAndCopyPassword()
{
    TdmDatabase &database = m_env->database();
    QVERIFY(database.initDSSConnection());
    int itemId = 0;
    QVERIFY(database.MakeServerMethods()->piCreateNew(
        itemId, database.ud.UserID, 100, QStringLiteral("entry"), QStringLiteral("login"),
        EncryptText(kCopied), QString(), QString(), m_now, false));
    // The entry was created by a direct server call, past the window, so the list has to be
    // fetched again before it has a row to select.
    QTest::mouseClick(m_window.child<QToolButton>("sbRefetch"), Qt::LeftButton);
    auto *grid = m_window.child<QTableView>("gPL");
    QCOMPARE(grid->model()->rowCount(), 1);
    // Column 1 is the title. The Rows flag extends the selection from that one cell to the whole
    // entry.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 1),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    QTest::mouseClick(m_window.child<QToolButton>("sbCopyPW"), Qt::LeftButton);
    // Shows that the clipboard really held the password, so finding it empty later is the work of
    // the lock and not of a copy that failed.
    QCOMPARE(QGuiApplication::clipboard()->text(), kCopied);
}

void TestAutoLock::lockByMinimising()
{
    // Written while the user is already logged in, so the window has to take up the setting
    // without a new login.
    writeUserSetting(Settings::kKeyLockWhenMinimised, QStringLiteral("Yes"));
    m_window->setWindowState(Qt::WindowMinimized);
}

void TestAutoLock::lockWhileTyping(const char *button,
                                   const std::function<void(TformpiEntry &)> &type)
{
    // The handler must be in place before the click, because the click does not return until the
    // modal dialog has closed. The lock comes from inside the handler, with the dialog still open
    // and its typed text unsaved.
    m_window.onModalDialog<TformpiEntry>([this, type](TformpiEntry &dialog) {
        type(dialog);
        lockByMinimising();
    });
    QTest::mouseClick(m_window.child<QToolButton>(button), Qt::LeftButton);
}

bool TestAutoLock::isLocked() const
{
    return !m_env->database().ud.LoggedIn && m_window.child<QWidget>("tbLogin")->isVisible();
}

// Expects the account to be kEmail, the one thing the login page may still show. The given line
// must match the label exactly, including a second line about an unsaved entry.
void TestAutoLock::verifyLocked(const QString &line)
{
    QVERIFY(isLocked());
    QVERIFY(!m_window.child<QWidget>("pMain")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), kEmail);
    QCOMPARE(m_window.child<QLineEdit>("eLoginPass")->text(), QString());
    QCOMPARE(m_window.child<QTableView>("gPL")->model()->rowCount(), 0);
    auto *locked = m_window.child<QLabel>("lblLocked");
    // isHidden() looks at the label's own flag and not at its parents, so this tests whether the
    // label itself was switched on.
    QVERIFY(!locked->isHidden());
    QCOMPARE(locked->text(), line);
}

bool TestAutoLock::sendUntilLocked(const QDBusMessage &signal)
{
    QDBusConnection desktop = fakeDesktop();
    // At most 100 rounds of 100 ms, about ten seconds. The wait also turns the event loop, without
    // which the signal would not be delivered, and the loop ends at the first lock.
    for (int attempt = 0; attempt < 100; ++attempt) {
        desktop.send(signal);
        if (QTest::qWaitFor([this] { return isLocked(); }, 100))
            return true;
    }
    return false;
}

// With a limit of one minute and a start at 9:00:00, the clock goes to 9:00:59 (no lock), a key is
// pressed, then to 9:01:58 (no lock, though 118 seconds have passed since login) and to 9:01:59,
// 60 seconds after the key, where the vault locks.
void TestAutoLock::idleTimeLocksAndLeavesNothingBehind()
{
    writeUserSetting(Settings::kKeyLockAfterMinutes, QStringLiteral("1"));
    showLoggedIn();
    seedAndCopyPassword();
    // The user id and the session token are taken before the lock, because they are needed
    // afterwards to try the old session.
    const int userId = m_env->database().ud.UserID;
    const QStringList sessions = m_tap->sessionsSent();
    QCOMPARE(sessions.size(), 1);
    auto *check = m_window->findChild<QTimer *>(QStringLiteral("idleCheckTimer"));
    QVERIFY(check && check->isActive());
    // The idle time is judged when this timer fires, so after each move of the clock the test
    // waits for one real tick before it looks at the login state.
    QSignalSpy ticks(check, &QTimer::timeout);

    m_now = m_now.addSecs(59);
    QVERIFY(ticks.wait(5000));
    QVERIFY(m_env->database().ud.LoggedIn);
    // Input restarts the count.
    QTest::keyClick(m_window.child<QLineEdit>("eSearch"), Qt::Key_A);
    m_now = m_now.addSecs(59);
    QVERIFY(ticks.wait(5000));
    QVERIFY(m_env->database().ud.LoggedIn);

    m_now = m_now.addSecs(1);
    QVERIFY(ticks.wait(5000));

    verifyLocked(QStringLiteral("The vault was locked after 1 minute without use."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QVERIFY(!check->isActive());
    // Connects straight to the server with the old token and the matching user id, so a refusal
    // means that the server has ended the session and not just that the window forgot it.
    RawClient old;
    QVERIFY(old.connectTo(m_env->server().host(), m_env->server().port()));
    old.setSession(sessions.first());
    const QJsonObject refused = old.call(QStringLiteral("piGetList"), QJsonArray{userId});
    QVERIFY2(refused.contains(QStringLiteral("error")),
             qPrintable(QJsonDocument(refused).toJson()));

    // The next login starts afresh and hides the line.
    m_window.login(kEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QLabel>("lblLocked")->isHidden());
    QVERIFY(check->isActive());
}

void TestAutoLock::idleLockNeverAtZeroMinutes()
{
    writeUserSetting(Settings::kKeyLockAfterMinutes, QStringLiteral("0"));
    showLoggedIn();

    m_now = m_now.addDays(30);

    // With the limit at 0 the timer does not run at all, so there is no tick to wait for, even 30
    // days later.
    QVERIFY(!m_window->findChild<QTimer *>(QStringLiteral("idleCheckTimer"))->isActive());
    QVERIFY(m_env->database().ud.LoggedIn);
}

void TestAutoLock::desktopSessionLockLocks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    // ActiveChanged carries a flag, and true means that the screen saver has come on. Lock has no
    // arguments: its arrival is the message.
    QTest::newRow("screen saver") << QStringLiteral("/org/freedesktop/ScreenSaver")
                                  << QStringLiteral("org.freedesktop.ScreenSaver")
                                  << QStringLiteral("ActiveChanged") << QVariantList{true};
    QTest::newRow("logind") << kLoginSessionPath << QStringLiteral("org.freedesktop.login1.Session")
                            << QStringLiteral("Lock") << QVariantList{};
}

void TestAutoLock::desktopSessionLockLocks()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    showLoggedIn();
    seedAndCopyPassword();

    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    QVERIFY(sendUntilLocked(signal));

    verifyLocked(QStringLiteral("The vault was locked when the screen was locked."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

void TestAutoLock::minimiseLocksWhenSet_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("locks");
    QTest::newRow("Yes") << QStringLiteral("Yes") << true;
    QTest::newRow("No") << QStringLiteral("No") << false;
    // A null string stands for a setting that is not written at all, as opposed to one written
    // with an empty value.
    QTest::newRow("absent") << QString() << false;
}

void TestAutoLock::minimiseLocksWhenSet()
{
    QFETCH(QString, setting);
    QFETCH(bool, locks);
    if (!setting.isNull())
        writeUserSetting(Settings::kKeyLockWhenMinimised, setting);
    showLoggedIn();

    m_window->setWindowState(Qt::WindowMinimized);

    // Nothing turns the event loop in between, so the lock has to happen within the change of
    // window state itself.
    QCOMPARE(isLocked(), locks);
    if (locks)
        verifyLocked(QStringLiteral("The vault was locked when the window was minimised."));
    // The fallback passed here is a null string, so in the absent case the expected No must really
    // be in the configuration by now. A value that was set must come through unchanged.
    QCOMPARE(ReadConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                              QLatin1StringView(Settings::kKeyLockWhenMinimised), QString()),
             setting.isNull() ? QStringLiteral("No") : setting);
}

void TestAutoLock::lockClosesOpenDialogs()
{
    showLoggedIn();
    bool wasUp = false;
    // The handler runs while trigger() is still inside the dialog, so the lock meets a modal
    // dialog that is up. wasUp records that, as the dialog is gone once trigger() returns.
    m_window.onModalDialog<TformAbout>([&](TformAbout &about) {
        wasUp = about.isVisible();
        lockByMinimising();
    });

    m_window.child<QAction>("MenuItem6")->trigger();

    QVERIFY(wasUp);
    QVERIFY(isLocked());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // A closed dialog may still exist as a hidden top-level widget, so just the visible ones count
    // as left open.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QDialog *>(widget) || !widget->isVisible(),
                 qPrintable(widget->objectName()));
}

void TestAutoLock::unsavedEntryOpensAgainForTheSameUser_data()
{
    QTest::addColumn<bool>("newEntry");
    QTest::newRow("new entry") << true;
    QTest::newRow("edited entry") << false;
}

void TestAutoLock::unsavedEntryOpensAgainForTheSameUser()
{
    QFETCH(bool, newEntry);
    showLoggedIn();
    // The edit button works on a selected entry, so the edited case first stores one and selects
    // it. The new case starts from an empty list.
    if (!newEntry)
        seedAndCopyPassword();
    lockWhileTyping(newEntry ? "sbNewPW" : "sbEditPW", [](TformpiEntry &dialog) {
        auto *title = dialog.findChild<QLineEdit *>("eAT");
        // An edited entry opens with its old values, and typed keys would be added to them.
        // Clearing first makes both rows end with the same text.
        title->clear();
        QTest::keyClicks(title, QStringLiteral("Home mail"));
        auto *login = dialog.findChild<QLineEdit *>("eLN");
        login->clear();
        QTest::keyClicks(login, QStringLiteral("ada"));
        auto *password = dialog.findChild<QLineEdit *>("ePW");
        password->clear();
        QTest::keyClicks(password, QStringLiteral("s3cret!"));
        dialog.findChild<QCheckBox *>("cbFv")->setChecked(true);
    });
    verifyLocked(QStringLiteral("The vault was locked when the window was minimised.\nThe entry "
                                "you were editing was not saved: it opens again, as you left "
                                "it, when you log in."));
    // The window is still minimised from the lock and is brought back before the login, as a user
    // would do it.
    m_window->setWindowState(Qt::WindowNoState);

    QStringList reopened;
    // Set before the login because the dialog opens during it. The values are copied out here,
    // since the dialog cannot be read after it has closed.
    m_window.onModalDialog<TformpiEntry>([&](TformpiEntry &dialog) {
        reopened = {dialog.windowTitle(), dialog.findChild<QLineEdit *>("eAT")->text(),
                    dialog.findChild<QLineEdit *>("ePW")->text(),
                    dialog.findChild<QCheckBox *>("cbFv")->isChecked() ? "fav" : "-"};
        // If saving were refused, the dialog would stay open and keep login() from returning, so
        // it is then rejected.
        QTest::mouseClick(dialog.findChild<QPushButton *>("bSave"), Qt::LeftButton);
        if (dialog.isVisible())
            dialog.reject(); // refused: the checks below say so
    });
    m_window.login(kEmail, kPassword);

    // The window title tells whether the dialog came back as a new entry or as an edit of the old
    // one.
    QCOMPARE(reopened, (QStringList{newEntry ? "Create New Password Entry" : "Edit Password Entry",
                                    "Home mail", "s3cret!", "fav"}));
    // Saved as what it was: a new entry, or the edited one changed.
    const QAbstractItemModel *list = m_window.child<QTableView>("gPL")->model();
    // One row in both cases: the new entry joins an empty list, and the edited one replaces its
    // old self. A second row would mean that the edit was saved as a new entry.
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->index(0, 1).data().toString(), QStringLiteral("Home mail"));
}

void TestAutoLock::unsavedEntryIsNotShownToAnotherUser()
{
    QVERIFY(m_env->createVerifiedAccount(kOtherEmail, kPassword));
    showLoggedIn();
    lockWhileTyping("sbNewPW", [](TformpiEntry &dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit *>("eAT"), QStringLiteral("Ada's bank"));
    });
    QVERIFY(isLocked());
    m_window->setWindowState(Qt::WindowNoState);

    int reopened = 0;
    // Counts the entry dialogs that open and closes them at once, so that a wrongly reopened one
    // shows up in the count instead of blocking the login.
    m_window.onModalDialog<TformpiEntry>([&](TformpiEntry &dialog) {
        ++reopened;
        dialog.reject();
    });
    m_window.login(kOtherEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);
    // Nor later to its own user: it was dropped.
    m_window.child<QAction>("miLogout")->trigger();
    // The first user's own login comes second, after the other user's. The count must still be 0,
    // so the other login has to discard the entry and not merely withhold it.
    m_window.login(kEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);

    QCOMPARE(reopened, 0);
}

void TestAutoLock::exitAsksBeforeDroppingTheUnsavedEntry()
{
    showLoggedIn();
    lockWhileTyping("sbNewPW", [](TformpiEntry &dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit *>("eAT"), QStringLiteral("Home mail"));
    });
    QVERIFY(isLocked());
    // Earlier messages are dropped so that the list below holds just what closing the window asks.
    m_env->messages().clear();
    // The answers are used in order: yes to leaving, no to losing the entry. The single no is
    // enough to keep the window open.
    m_env->messages().setNextAnswers({true, false});

    QVERIFY(!m_window->close());

    QCOMPARE(m_env->messages().texts(),
             (QStringList{QStringLiteral("Exit Morvale Keldrona?"),
                          QStringLiteral("The entry you were editing when the vault locked was "
                                         "not saved and will be lost.\r\nExit all the same?")}));
    // Pressing Enter without reading must not lose the entry, so the last question has No as its
    // default.
    QCOMPARE(m_env->messages().shown().last().defaultAnswer, DefaultAnswer::No);
    // The first attempt used up both answers, so the second gets two of its own.
    m_env->messages().setNextAnswers({true, true});
    QVERIFY(m_window->close());
}

void TestAutoLock::lockWaitsForALongOperation()
{
    showLoggedIn();
    // The guard stands for a running operation and holds the lock off for as long as it exists.
    // The pointer lets the test end it at a chosen moment.
    auto importing = std::make_unique<LockInhibitor::Guard>(m_window->lockInhibitor());

    lockByMinimising();
    // Gives a lock that was merely queued the chance to run, so still being logged in shows that
    // it is really held back.
    QCoreApplication::processEvents();
    QVERIFY(m_env->database().ud.LoggedIn);

    importing.reset();
    // The lock may come through the event loop after the guard is gone, so this polls for it. The
    // line shown must still name the original cause, the minimising.
    QTRY_VERIFY(isLocked());
    verifyLocked(QStringLiteral("The vault was locked when the window was minimised."));
}

void TestAutoLock::idleLockWaitingForALongOperation_data()
{
    QTest::addColumn<bool>("userReturns");
    QTest::addColumn<bool>("lockedWhenItEnds");

    // An idle lock that had to wait is carried out at the end if the user stayed away, and is
    // dropped if there was input in the meantime.
    QTest::newRow("user still away") << false << true;
    QTest::newRow("user back before it ends") << true << false;
}

void TestAutoLock::idleLockWaitingForALongOperation()
{
    QFETCH(bool, userReturns);
    QFETCH(bool, lockedWhenItEnds);
    writeUserSetting(Settings::kKeyLockAfterMinutes, QStringLiteral("1"));
    showLoggedIn();
    auto importing = std::make_unique<LockInhibitor::Guard>(m_window->lockInhibitor());
    auto *check = m_window->findChild<QTimer *>(QStringLiteral("idleCheckTimer"));
    QSignalSpy ticks(check, &QTimer::timeout);

    // Exactly the one-minute limit: the tick at 9:01:00 finds the lock due, but the guard holds it
    // back.
    m_now = m_now.addSecs(60);
    QVERIFY(ticks.wait(5000));
    QVERIFY(m_env->database().ud.LoggedIn);
    if (userReturns)
        QTest::keyClick(m_window.child<QLineEdit>("eSearch"), Qt::Key_A);
    importing.reset();

    if (lockedWhenItEnds) {
        QTRY_VERIFY(isLocked());
        return;
    }
    // A lock still pending from before the input would run here, so the check after it shows that
    // it was dropped.
    QCoreApplication::processEvents();
    QVERIFY(m_env->database().ud.LoggedIn);
    // The count started again at the user's input, and locks after it in full.
    ticks.clear();
    // Counted from the key at 9:01:00: at 9:01:59 the user is still logged in, and at 9:02:00, a
    // full 60 seconds after it, the vault locks.
    m_now = m_now.addSecs(59);
    QVERIFY(ticks.wait(5000));
    QVERIFY(m_env->database().ud.LoggedIn);
    m_now = m_now.addSecs(1);
    QTRY_VERIFY(isLocked());
    verifyLocked(QStringLiteral("The vault was locked after 1 minute without use."));
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestAutoLock)
#include "test_autolock.moc"
