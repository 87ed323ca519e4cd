/*
 * Drives the password reset dialog through its real widgets and checks the messages shown, the
 * dialog's result and the calls the client sent. Most tests build a ResetForm on the fixture's
 * database, type into fields found by object name, press the button of step 1 or step 2, and
 * compare. Step 2 succeeds only with a code the server has issued, so the success test requests
 * one first and reads it back from the fixture's server. The last login address travels through
 * the settings, so a test that relies on it stores it before building the form.
 */
#include "dialogtests.h"
#include "dm_database.h"
#include "form_resetpw.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Compared with the dialog's text in full, line breaks included, so a change of wording on either
// side fails the tests.
const QString kEnterEmail = QStringLiteral("Please enter login email.");
const QString kCodeMailed =
    QStringLiteral("Passowrd reset code is generated succesfully.\r\nPlease check you email now.");
const QString kRequestFailed =
    QStringLiteral("Failed to generate reset code, please try again later.");
const QString kReset = QStringLiteral("Password is reset succesfully.");
const QString kResetFailed = QStringLiteral("Failed to reset password, please try again later.");
// Both are longer than the six-character minimum, and they differ, so logging in with each one
// tells whether a reset took effect.
const QString kOldPassword = QStringLiteral("forgotten1");
const QString kNewPassword = QStringLiteral("remembered2");

// Names the two steps of the dialog on top of ShownDialog, so that the tests need not know which
// button belongs to which step.
class ResetForm : public ShownDialog<TformResetPW>
{
public:
    using ShownDialog<TformResetPW>::ShownDialog;

    // Leaves eLoginEmail alone because both steps use it; a test types it or lets the stored last
    // login fill it.
    void fillStep2(const QString &code, const QString &password, const QString &verify)
    {
        TypeInto(edit("eVC"), code);
        TypeInto(edit("eNPW"), password);
        TypeInto(edit("eVNPW"), verify);
    }
    void requestCode() { Click(button("bRCReq")); }
    void reset() { Click(button("Button1")); }
};

// Writes the section and key the dialog prefills from, so it has to run before the ResetForm is
// built.
void StoreLastLogin(const QString &email)
{
    WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                      QLatin1StringView(Settings::kKeyEmail), email);
}

} // namespace

void TestDialogs::resetPasswordOpensAsDescribed()
{
    ResetForm form(m_fixture->env().database());

    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("Morvale Keldrona - Reset Password"));
    QVERIFY(form.dialog.width() >= 463);
    // As tall as its content needs: no empty band above the buttons.
    QCOMPARE_LE(TallestEmptyBand(form.dialog), kMostEmptyBand);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(form.dialog.minimumSize(), form.dialog.maximumSize());
    QCOMPARE(form.dialog.findChild<QGroupBox *>("gbStep1")->title(), QStringLiteral("STEP 1"));
    QCOMPARE(form.dialog.findChild<QGroupBox *>("gbStep2")->title(), QStringLiteral("STEP 2"));
    QCOMPARE(form.edit("eVC")->placeholderText(),
             QStringLiteral("Reset verification code from your email"));
    QCOMPARE(form.edit("eNPW")->placeholderText(), QStringLiteral("New password"));
    QCOMPARE(form.edit("eVNPW")->placeholderText(), QStringLiteral("Verify new password"));
    QCOMPARE(form.edit("eNPW")->echoMode(), QLineEdit::Password);
    QCOMPARE(form.edit("eVNPW")->echoMode(), QLineEdit::Password);
    QCOMPARE(form.button("bRCReq")->text(), QStringLiteral("Request Password Reset Code"));
    QCOMPARE(form.button("Button1")->text(), QStringLiteral("Change Password"));
    // In a QDialog, Return presses the default button or a focused auto-default one. With neither
    // property set on bRCReq, Return in a field cannot request a code by accident;
    // resetPasswordEnterDoesNotMailACode checks the effect.
    QVERIFY(!form.button("bRCReq")->isDefault());
    for (const QPushButton *button : form.dialog.findChildren<QPushButton *>())
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));

    Click(form.button("Button2"));
    // Cancelling ends with 2, which differs from both QDialog::Rejected (0) and the 1 that a
    // successful reset gives.
    QCOMPARE(form.dialog.result(), 2);
    QCOMPARE(m_fixture->callsSent(), 0);
}

void TestDialogs::resetPasswordPrefillsLastLogin()
{
    const QString key = QLatin1StringView(Settings::kKeyEmail);
    const QString section = QLatin1StringView(Settings::kSectionUserDetails);
    {
        // Kept in its own block so that this dialog is gone before the settings file is read and
        // the second one is built.
        ResetForm form(m_fixture->env().database());
        QCOMPARE(form.edit("eLoginEmail")->text(), QString());
    }
    // The absent key was written, empty.
    QFile settings(m_fixture->env().settingsFilePath());
    // Reads the file itself, because a lookup with a default value could not tell an absent key
    // from an empty one.
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(settings.readAll()).contains(key + QLatin1Char('=')));

    StoreLastLogin(QStringLiteral("Last.Login@example.org"));
    ResetForm form(m_fixture->env().database());
    QCOMPARE(form.edit("eLoginEmail")->text(), QStringLiteral("Last.Login@example.org"));
    // Opening the dialog must leave a stored address as it was, letter case included.
    QCOMPARE(ReadConfigString(section, key, QString()), QStringLiteral("Last.Login@example.org"));
}

// Tries three addresses in turn: an empty one that the dialog stops itself, an unknown one that is
// sent and refused, and a known one that gets a code.
void TestDialogs::resetPasswordRequestsACode()
{
    const QString email = QStringLiteral("forgetful@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kOldPassword));
    ResetForm form(m_fixture->env().database());

    form.requestCode();
    QCOMPARE(m_fixture->messages().texts(), QStringList{kEnterEmail});
    QCOMPARE(m_fixture->callsSent(), 0);

    TypeInto(form.edit("eLoginEmail"), QStringLiteral("nobody@example.org"));
    form.requestCode();
    QCOMPARE(m_fixture->messages().lastText(), kRequestFailed);

    // Taken before the request, so that the comparison further down proves a new code was issued
    // and not an earlier one found again.
    const QString verifyCode = m_fixture->server().latestCodeFor(email);
    TypeInto(form.edit("eLoginEmail"), email);
    form.requestCode();
    QCOMPARE(m_fixture->messages().lastText(), kCodeMailed);
    QVERIFY(form.dialog.isVisible());
    const QString resetCode = m_fixture->server().latestCodeFor(email);
    QVERIFY(!resetCode.isEmpty());
    QVERIFY(resetCode != verifyCode);
    // Three clicks but two calls: the empty address never left the dialog.
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountResetPW_req")).size(), 2);
}

// Several rows break more than one rule at once, so the expected message shows which check runs
// first.
void TestDialogs::resetPasswordStep2ChecksInOrder_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "Please enter login email.";
    QTest::newRow("no e-mail") << ""
                               << "secret1"
                               << "secret1"
                               << "Please enter login email.";
    // Password and verification are both empty, and the password is the one complained about, so
    // it is checked first.
    QTest::newRow("no password") << "a@b.c"
                                 << ""
                                 << ""
                                 << "Please enter new password.";
    QTest::newRow("five characters") << "a@b.c"
                                     << "abcde"
                                     << "abcde"
                                     << "New password cannot be less than 6 digits.";
    // Exactly six characters pass the length check, where the five of the row above fail, so this
    // row gets as far as the verification check.
    QTest::newRow("not verified") << "a@b.c"
                                  << "abcdef"
                                  << ""
                                  << "Please verify new password.";
    // Only the case of the last letter differs, which shows that the comparison is case-sensitive.
    QTest::newRow("case differs") << "a@b.c"
                                  << "abcdef"
                                  << "abcdeF"
                                  << "New and verify password do not match.";
}

void TestDialogs::resetPasswordStep2ChecksInOrder()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, verify);
    QFETCH(QString, expected);
    ResetForm form(m_fixture->env().database());
    TypeInto(form.edit("eLoginEmail"), email);
    form.fillStep2(QStringLiteral("123456"), password, verify);

    form.reset();

    // Comparing the whole list also proves that the checks stop at the first failure: one click,
    // one message.
    QCOMPARE(m_fixture->messages().texts(), QStringList{expected});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->callsSent(), 0);
    // Refused input stays in the fields, so the user can correct it without retyping.
    QCOMPARE(form.edit("eNPW")->text(), password);
    QCOMPARE(form.edit("eVNPW")->text(), verify);
}

void TestDialogs::resetPasswordWithPastedCode()
{
    const QString email = QStringLiteral("pasted@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kOldPassword));
    // Stored before either dialog exists, so both find the address prefilled and the test never
    // types it.
    StoreLastLogin(email);
    {
        ResetForm form(m_fixture->env().database());
        form.requestCode();
    }
    const QString code = m_fixture->server().latestCodeFor(email);
    QVERIFY(!code.isEmpty());
    // A later dialog serves: the code does not belong to the dialog that asked for it.
    ResetForm form(m_fixture->env().database());
    form.fillStep2(QString(), kNewPassword, kNewPassword);
    // Blanks and a line end around the code imitate a careless copy from a mail.
    QGuiApplication::clipboard()->setText(QStringLiteral(" \t") + code + QStringLiteral(" \r\n"));
    form.edit("eVC")->setFocus();
    form.edit("eVC")->paste();
    // The field must hold the code together with some of its padding. Otherwise the bare code
    // found in the sent call would not prove that the dialog trims it when sending.
    QVERIFY(form.edit("eVC")->text().contains(code));
    QVERIFY(form.edit("eVC")->text() != code);

    form.reset();

    QCOMPARE(m_fixture->messages().lastText(), kReset);
    QVERIFY(!form.dialog.isVisible());
    QCOMPARE(form.dialog.result(), 1);
    // The arguments are the address, the trimmed code and the encoded credential; the new password
    // does not travel as typed.
    const QJsonArray sent = m_fixture->sent(QStringLiteral("AccountResetPW")).first();
    QCOMPARE(sent.at(0).toString(), email);
    QCOMPARE(sent.at(1).toString(), code);
    QCOMPARE(sent.at(2).toString(), EncodeLoginPassword(email, kNewPassword));
    // Trying both passwords shows that the new one replaced the old one and was not merely
    // accepted beside it.
    QVERIFY(!m_fixture->env().database().LoginSuccessful(email, kOldPassword));
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kNewPassword));
}

// The dialog has no check of its own for an empty code, unlike the address and the passwords. The
// call goes out and the refusal comes back as the general failure message.
void TestDialogs::resetPasswordEmptyCodeStillAsksTheServer()
{
    const QString email = QStringLiteral("no.code@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, kOldPassword));
    ResetForm form(m_fixture->env().database());
    TypeInto(form.edit("eLoginEmail"), email);
    form.fillStep2(QString(), kNewPassword, kNewPassword);

    form.reset();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kResetFailed});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountResetPW")).size(), 1);
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountResetPW")).first().at(1).toString(), QString());

    // An address without "@" passes the checks and sends an empty credential.
    TypeInto(form.edit("eLoginEmail"), QStringLiteral("no-at.example.org"));
    // The new password is still in both fields after the failed attempt, so changing the address
    // is enough to pass the checks again.
    form.reset();
    QCOMPARE(m_fixture->messages().lastText(), kResetFailed);
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountResetPW")).last().at(2).toString(), QString());
    // Neither failed attempt may have touched the account, so the old password still works.
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kOldPassword));
}

void TestDialogs::resetPasswordWithoutServerSaysSo()
{
    // Nothing listens on port 1 of the loopback address.
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerPort), QStringLiteral("1"));
    ResetForm form(m_fixture->env().database());
    TypeInto(form.edit("eLoginEmail"), QStringLiteral("offline@example.org"));
    form.fillStep2(QStringLiteral("123456"), kNewPassword, kNewPassword);

    form.requestCode();
    form.reset();

    // Each button reports its own failure, in the order pressed, and the first failure does not
    // block the second step.
    QCOMPARE(m_fixture->messages().texts(), (QStringList{kRequestFailed, kResetFailed}));
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(form.edit("eVC")->text(), QStringLiteral("123456"));
}

void TestDialogs::resetPasswordEnterDoesNotMailACode()
{
    ResetForm form(m_fixture->env().database());
    // With an address filled in, a code request set off by Return would pass the e-mail check and
    // show up among the sent calls.
    TypeInto(form.edit("eLoginEmail"), QStringLiteral("typing@example.org"));
    TypeInto(form.edit("eVC"), QStringLiteral("123456"));

    QTest::keyClick(form.edit("eVC"), Qt::Key_Return);

    // This message belongs to the checks of step 2, so Return in the code field acts as the change
    // button.
    QCOMPARE(m_fixture->messages().texts(),
             QStringList{QStringLiteral("Please enter new password.")});
    QVERIFY(m_fixture->sent(QStringLiteral("AccountResetPW_req")).isEmpty());
    QVERIFY(form.dialog.isVisible());
}
