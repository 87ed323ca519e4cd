// The main window with a settings file the user may not write or read:
// logins still work and the window starts with the defaults, saying once why.
#include "dm_database.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "ordinaryuser.h"
#include "unit_commonfn.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");
const QString kPassword = QStringLiteral("Correct Horse 1");
// Starts with its own line break because the tests append it straight after the file path: an
// expected message is a prefix such as "Unable to read ", then the path, then this text.
const QString kDefaultsUsed = QStringLiteral(
    "\r\nThe default settings are used where needed, and changed settings are not kept.");

// ReadOnly leaves the read bits on the settings file; Unreadable takes every permission bit away.
enum class Access { ReadOnly, Unreadable };

// A file that cannot be opened gives an empty array, so comparing the result with non-empty
// content then fails instead of passing by accident.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test writes a settings file, takes rights away from it and only then opens the window,
// because the window meets the file when it starts. Expected messages are compared as whole lists,
// so a message told twice fails a test just as a missing one does.
class TestSettingsProblems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readOnlyCompleteFileLetsLoginThrough_data();
    void readOnlyCompleteFileLetsLoginThrough();
    void badFileStartsWithDefaultsAndOneMessage_data();
    void badFileStartsWithDefaultsAndOneMessage();

private:
    // The settings file as given, which from here on the user may only read
    // (or not even that); the test goes on as user nobody.
    void restrictSettings(const QByteArray &content, Access access);
    QByteArray serverLines(bool withHost, bool withPort, bool withCertificate) const;
    QStringList problemTexts() const;

    std::unique_ptr<GuiTestEnvironment> m_env;
    // Null until restrictSettings makes it, so that everything before that call runs with the
    // rights the test was started with.
    std::unique_ptr<OrdinaryUser> m_user;
    MainWindowHarness m_window;
};

void TestSettingsProblems::initTestCase()
{
    RegisterIconResources();
}

// The account is made here, before any rights are given up, and goes to the same environment whose
// database the window is told to use.
void TestSettingsProblems::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
}

// Takes things down in the reverse order of their use: the window works on the environment's
// database, so it goes first and the environment last.
void TestSettingsProblems::cleanup()
{
    m_window.reset();
    m_user.reset();
    m_env.reset();
}

// The order of the steps matters: the file is written, then its rights are cut, then those of its
// folder, and the change of user comes last.
void TestSettingsProblems::restrictSettings(const QByteArray &content, Access access)
{
    const QString path = m_env->settingsFilePath();
    QFile file(path);
    // Truncate drops whatever the environment may have put in the file, so the window finds
    // exactly the given content.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffered bytes, so the content is complete before the window reads it.
    file.close();
    // The test goes on as a user who does not own the file, so the bits for others decide what is
    // allowed. The folder needs the same care as the file: with write access to the folder, a
    // read-only file could still be replaced by a new one.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadOther;
    QVERIFY(
        file.setPermissions(access == Access::ReadOnly ? readable : QFileDevice::Permissions()));
    // Nobody may enter the folder but not add a file to it.
    QVERIFY(QFile::setPermissions(m_env->settingsFolder(), readable | QFileDevice::ExeOwner |
                                                               QFileDevice::ExeOther |
                                                               QFileDevice::WriteOwner));
    // From here on the process could no longer write the file or change its permissions, so
    // nothing that needs those rights may follow.
    m_user = std::make_unique<OrdinaryUser>();
}

// A false flag leaves the whole key out rather than writing it without a value. Host and port are
// those of the running test server, so a window that reads them connects there. Without the port,
// for example, the section holds only the "Server IP" and "Server certificate" lines.
QByteArray TestSettingsProblems::serverLines(bool withHost, bool withPort,
                                             bool withCertificate) const
{
    QByteArray lines = "[Remote Server]\n";
    if (withHost)
        lines += "Server IP=" + m_env->server().host().toUtf8() + "\n";
    if (withPort)
        lines += "Server port=" + QByteArray::number(m_env->server().port()) + "\n";
    if (withCertificate)
        lines += "Server certificate=\n";
    return lines;
}

// Keeps the order in which the messages were shown and passes over every kind but errors, so other
// messages do not upset the comparisons.
QStringList TestSettingsProblems::problemTexts() const
{
    QStringList texts;
    for (const ScriptedMessages::Shown &shown : m_env->messages().shown()) {
        if (shown.kind == MessageKind::Error)
            texts.append(shown.text);
    }
    return texts;
}

void TestSettingsProblems::readOnlyCompleteFileLetsLoginThrough_data()
{
    QTest::addColumn<QString>("typedEmail");
    // True where the typed address differs from the stored one, so that the login has something to
    // write to the file.
    QTest::addColumn<bool>("emailChanges");
    QTest::newRow("e-mail as stored") << kEmail << false;
    // The server takes the address in any case; the file cannot take the new text.
    QTest::newRow("e-mail in capitals") << kEmail.toUpper() << true;
}

void TestSettingsProblems::readOnlyCompleteFileLetsLoginThrough()
{
    QFETCH(QString, typedEmail);
    QFETCH(bool, emailChanges);
    // Every key the window reads, so that no read has a default to write.
    const QByteArray content = serverLines(true, true, true) +
                               "[User Details]\nEmail=" + kEmail.toUtf8() +
                               "\nMin password length=8\nClipboard clear seconds=30\n"
                               "Lock after minutes=15\nLock when minimised=No\n"
                               "[Window]\nGeometry=\nMaximized=0\n";
    restrictSettings(content, Access::ReadOnly);
    const QString refused = "Unable to write to " + m_env->settingsFilePath() + kDefaultsUsed;

    // With the address as stored there is nothing to save and no message is due; in capitals,
    // saving the new text is refused once.
    QVERIFY(m_window.showLoggedIn(typedEmail, kPassword));
    QVERIFY(!m_window.child<QWidget>("tbLogin")->isVisible());
    QCOMPARE(m_window.child<QLabel>("lblUser")->text(), QStringLiteral("Logged in (Test User)"));
    QCOMPARE(problemTexts(), emailChanges ? QStringList{refused} : QStringList());

    // Out and in again: the same refusal is not told twice, and the login view
    // never holds a session.
    m_window.child<QAction>("miLogout")->trigger();
    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QVERIFY(!m_env->database().ud.LoggedIn);
    // The window is already open, so this uses the plain login step and not showLoggedIn.
    m_window.login(typedEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
    // The recorded messages were not cleared after the first login, so a list that still has one
    // entry shows that the second login added none.
    QCOMPARE(problemTexts(), emailChanges ? QStringList{refused} : QStringList());
    QCOMPARE(readBytes(m_env->settingsFilePath()), content);
}

// An unreadable file hides the stored address, so the login field is expected to be empty. The
// read-only rows leave out one server key each and still show the address.
void TestSettingsProblems::badFileStartsWithDefaultsAndOneMessage_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<bool>("withPort");
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("shownEmail");

    QTest::newRow("unreadable") << Access::Unreadable << true << true << true
                                << QStringLiteral("Unable to read ") << QString();
    QTest::newRow("read-only without Server IP") << Access::ReadOnly << false << true << true
                                                 << QStringLiteral("Unable to write to ") << kEmail;
    QTest::newRow("read-only without Server port")
        << Access::ReadOnly << true << false << true << QStringLiteral("Unable to write to ")
        << kEmail;
    QTest::newRow("read-only without Server certificate")
        << Access::ReadOnly << true << true << false << QStringLiteral("Unable to write to ")
        << kEmail;
}

void TestSettingsProblems::badFileStartsWithDefaultsAndOneMessage()
{
    QFETCH(Access, access);
    QFETCH(bool, withHost);
    QFETCH(bool, withPort);
    QFETCH(bool, withCertificate);
    QFETCH(QString, problem);
    QFETCH(QString, shownEmail);
    // The lock, clipboard, password length and window keys are missing as well, so a start meets
    // several defaults that cannot be written, yet a single message is expected.
    const QByteArray content = serverLines(withHost, withPort, withCertificate) +
                               "[User Details]\nEmail=" + kEmail.toUtf8() + "\n";
    restrictSettings(content, access);

    m_window.show();

    QVERIFY(m_window.child<QWidget>("tbLogin")->isVisible());
    QCOMPARE(m_window.child<QLineEdit>("eLoginEmail")->text(), shownEmail);
    QCOMPARE(problemTexts(), QStringList{problem + m_env->settingsFilePath() + kDefaultsUsed});
    // Cleared so that the last check sees only what the login adds.
    m_env->messages().clear();

    // The keys that were there still count: with host and port, the test
    // server is reached and a login gets through without a further message.
    if (access == Access::ReadOnly && withHost && withPort) {
        // Only the row without "Server certificate" gets this far: the unreadable row fails the
        // access test, and the other two lack the host or the port.
        QVERIFY(m_window.waitOnline());
        m_window.login(kEmail, kPassword);
        QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
        QCOMPARE(problemTexts(), QStringList());
    }
}

QTEST_MAIN(TestSettingsProblems)
#include "test_settingsproblems.moc"
