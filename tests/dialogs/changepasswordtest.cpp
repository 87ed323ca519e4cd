/*
 * Tests the change-password dialog from its layout to its effect on the server. Input errors must
 * be caught in a fixed order before anything is sent; a valid change goes out as one call and
 * leaves the current session in use. When the server refuses or the connection is closed, the
 * dialog stays open with what was typed. The fixture collects the messages shown and the calls
 * sent, and most checks rest on these two records.
 */
#include "dialogtests.h"
#include "dm_database.h"
#include "form_changepw.h"
#include "tsqlconnection.h"
#include "unit_encryption.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString kChanged = QStringLiteral("Password is changed succesfully.");
const QString kChangeFailed = QStringLiteral("Failed to change password, please try again later.");
const QString kCurrentPassword = QStringLiteral("first-secret");
const QString kChangedPassword = QStringLiteral("second-secret");

// Wraps the shown dialog so that a test reads as fill, then change. The inherited constructor
// takes the database object that the dialog works on.
class ChangeForm : public ShownDialog<TformChangePW>
{
public:
    using ShownDialog<TformChangePW>::ShownDialog;

    void fill(const QString &existing, const QString &password, const QString &verify)
    {
        TypeInto(edit("ePW"), existing);
        TypeInto(edit("eNPW"), password);
        TypeInto(edit("eVerifyNPW"), verify);
    }
    void change() { Click(button("Button1")); }
};

} // namespace

void TestDialogs::changePasswordOpensAsDescribed()
{
    ChangeForm form(m_fixture->env().database());

    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("Morvale Keldrona - Change Password"));
    QVERIFY(form.dialog.width() >= 409);
    // As tall as its content needs: no empty band above the buttons.
    QCOMPARE_LE(TallestEmptyBand(form.dialog), kMostEmptyBand);
    // Equal limits mean the user cannot resize the dialog.
    QCOMPARE(form.dialog.minimumSize(), form.dialog.maximumSize());
    QCOMPARE(form.dialog.findChild<QLabel *>("lPW")->text(), QStringLiteral("Existing password:"));
    QCOMPARE(form.dialog.findChild<QLabel *>("lNPW")->text(), QStringLiteral("New password:"));
    QCOMPARE(form.dialog.findChild<QLabel *>("lVerifyNPW")->text(),
             QStringLiteral("Verify new password:"));
    for (const char *name : {"ePW", "eNPW", "eVerifyNPW"}) {
        QCOMPARE(form.edit(name)->echoMode(), QLineEdit::Password);
        QVERIFY(form.edit(name)->isClearButtonEnabled());
    }
    QCOMPARE(form.button("Button1")->text(), QStringLiteral("Change Password"));
    QVERIFY(form.button("Button1")->isDefault());
    // In a QDialog an auto-default button becomes the default when it gets the focus. With this
    // off for both, Enter keeps meaning Button1 even while Button2 has the focus.
    QVERIFY(!form.button("Button1")->autoDefault() && !form.button("Button2")->autoDefault());

    Click(form.button("Button2"));
    // Cancelling gives 2, which is neither Qt's accepted (1) nor its rejected (0).
    QCOMPARE(form.dialog.result(), 2);
    QCOMPARE(m_fixture->callsSent(), 0);
}

// Each row passes the checks that come before the one it is meant for, so the single message
// expected also proves the order of the checks.
void TestDialogs::changePasswordChecksInOrder_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "Please enter existing password.";
    QTest::newRow("no existing") << ""
                                 << "abcdef"
                                 << "abcdef"
                                 << "Please enter existing password.";
    QTest::newRow("no new") << "x"
                            << ""
                            << "abcdef"
                            << "Please enter new password.";
    // Both entries are the same, so only the length can fail: five characters are one too few.
    QTest::newRow("five characters") << "x"
                                     << "abcde"
                                     << "abcde"
                                     << "New password cannot be less than 6 digits.";
    // An empty repeat gets its own message and is not reported as a mismatch.
    QTest::newRow("not verified") << "x"
                                  << "abcdef"
                                  << ""
                                  << "Please verify new password.";
    QTest::newRow("case differs") << "x"
                                  << "abcdef"
                                  << "Abcdef"
                                  << "New and verify password do not match.";
}

// The existing password "x" is not judged here, since only the server can tell whether it is right
// and no call may go out. The entry must survive the message so that the user can correct it.
void TestDialogs::changePasswordChecksInOrder()
{
    QFETCH(QString, existing);
    QFETCH(QString, password);
    QFETCH(QString, verify);
    QFETCH(QString, expected);
    ChangeForm form(m_fixture->env().database());
    form.fill(existing, password, verify);

    form.change();

    QCOMPARE(m_fixture->messages().texts(), QStringList{expected});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->callsSent(), 0);
    QCOMPARE(form.edit("ePW")->text(), existing);
}

// Follows a successful change through the values sent, the state of the session and the logins
// that work afterwards.
void TestDialogs::changePasswordKeepsTheSession()
{
    const QString email = QStringLiteral("Changer@Example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kCurrentPassword));
    TdmDatabase &database = m_fixture->env().database();
    QVERIFY(database.LoginSuccessful(email, kCurrentPassword));
    // A copy, so that it still holds the old values if the dialog alters the record.
    const TUserLogin before = database.ud;
    ChangeForm form(m_fixture->env().database());
    // Six characters pass; the new one may even equal the old one, but here it does not.
    form.fill(kCurrentPassword, kChangedPassword, kChangedPassword);

    form.change();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kChanged});
    QCOMPARE(form.dialog.result(), 1);
    const QJsonArray sent = m_fixture->sent(QStringLiteral("AccountChangePW")).first();
    QCOMPARE(sent.at(0).toInt(), before.UserID);
    QCOMPARE(sent.at(1).toString(), before.Email);
    // Both credentials are built with the e-mail from the user record, the one the server returned
    // at login; the passwords themselves are not sent.
    QCOMPARE(sent.at(2).toString(), EncodeLoginPassword(before.Email, kCurrentPassword));
    QCOMPARE(sent.at(3).toString(), EncodeLoginPassword(before.Email, kChangedPassword));
    // Still logged in, on this client's own session: the list loads without a new login.
    QCOMPARE(database.ud, before);
    // Still one login, so the dialog did not quietly log in again with the new password.
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountLogin")).size(), 1);
    database.LoadItemList();
    QCOMPARE(m_fixture->sent(QStringLiteral("piGetList")).size(), 1);

    database.Logout();
    // The refused login comes first, because it ends the session and would otherwise undo the
    // successful one.
    QVERIFY(!database.LoginSuccessful(email, kCurrentPassword));
    QVERIFY(database.LoginSuccessful(email, kChangedPassword));
}

// The server's refusal is shown as the general failure message, and the dialog keeps its entries
// for another try.
void TestDialogs::changePasswordWrongExistingPassword()
{
    const QString email = QStringLiteral("guesser@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kCurrentPassword));
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kCurrentPassword));
    ChangeForm form(m_fixture->env().database());
    form.fill(QStringLiteral("not-the-password"), kChangedPassword, kChangedPassword);

    form.change();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kChangeFailed});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(form.edit("ePW")->text(), QStringLiteral("not-the-password"));
    QCOMPARE(form.edit("eNPW")->text(), kChangedPassword);
    m_fixture->env().database().Logout();
    // The old password still works, so the refused attempt changed nothing on the server.
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kCurrentPassword));
}

void TestDialogs::changePasswordWithoutConnection()
{
    const QString email = QStringLiteral("closed@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kCurrentPassword));
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kCurrentPassword));
    // Closed after the login, so the user record still says logged in while there is no connection
    // to send on. The dialog must not reconnect by itself.
    m_fixture->env().database().sqlCon->Close();
    ChangeForm form(m_fixture->env().database());
    form.fill(kCurrentPassword, kChangedPassword, kChangedPassword);

    form.change();

    // The exception must end inside the dialog as one message of the error kind, carrying the
    // exception's own text and not the general failure text used when the server refuses.
    QCOMPARE(m_fixture->messages().shown().size(), 1);
    QCOMPARE(m_fixture->messages().shown().first().kind, MessageKind::Error);
    QCOMPARE(
        m_fixture->messages().lastText(),
        QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
    QVERIFY(form.dialog.isVisible());
    QVERIFY(m_fixture->sent(QStringLiteral("AccountChangePW")).isEmpty());
    QCOMPARE(form.edit("eVerifyNPW")->text(), kChangedPassword);
}
