/*
 * Exercises the account activation dialog from its fields to the account's state on the fixture's
 * server. Each test fills a VerifyForm, presses the verify button, and compares the messages, the
 * dialog's visibility and result, and the AccountVerify calls sent. Tests that need a real code
 * create an unverified account first and read its code from the server. Blank fields and an
 * address without "@" are stopped before a call is made, while a wrong code is judged by the
 * server.
 */
#include "dialogtests.h"
#include "dm_database.h"
#include "form_verifyacc.h"
#include "unit_encryption.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The same text serves a wrong code, a voided one and a malformed address, so tests tell these
// cases apart by the calls sent.
const QString kWrong = QStringLiteral("Wrong login details, cannot activate account now.");
const QString kActive = QStringLiteral("Congratulations!\r\n\r\nYour account is active now.");
const QString kPassword = QStringLiteral("secret1");

class VerifyForm : public ShownDialog<TformVerifyAcc>
{
public:
    using ShownDialog<TformVerifyAcc>::ShownDialog;

    // Replaces all three fields; tests that retry with another code use TypeInto on eVC alone and
    // keep the rest.
    void fill(const QString &email, const QString &password, const QString &code)
    {
        TypeInto(edit("eLE"), email);
        TypeInto(edit("eLP"), password);
        TypeInto(edit("eVC"), code);
    }
    void verify() { Click(button("bVerifyAcc")); }
};

// Any six digits but the right ones.
QString WrongCode(const QString &code)
{
    // Never equals its argument: "482913" gives "000000", and "000000" itself gives "111111". A
    // fixed wrong code could now and then be the right one.
    return code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

} // namespace

void TestDialogs::verifyAccountOpensAsDescribed()
{
    VerifyForm form(m_fixture->env().database());

    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("Morvale Keldrona - Verify Account"));
    QVERIFY(form.dialog.width() >= 389);
    // As tall as its content needs: no empty band above the buttons.
    QCOMPARE_LE(TallestEmptyBand(form.dialog), kMostEmptyBand);
    QCOMPARE(form.dialog.minimumSize(), form.dialog.maximumSize());
    QCOMPARE(form.edit("eLE")->placeholderText(), QStringLiteral("Login email"));
    QCOMPARE(form.edit("eLP")->placeholderText(), QStringLiteral("Login password"));
    QCOMPARE(form.edit("eVC")->placeholderText(), QStringLiteral("Verification code"));
    QCOMPARE(form.edit("eLP")->echoMode(), QLineEdit::Password);
    QCOMPARE(form.button("bVerifyAcc")->text(), QStringLiteral("Verify"));
    QCOMPARE(form.button("Button1")->text(), QStringLiteral("Cancel"));
    QVERIFY(form.button("bVerifyAcc")->x() < form.button("Button1")->x());
    // Default without auto-default means that Return goes to the verify button even while Cancel
    // has the focus; an auto-default Cancel would take the key over.
    QVERIFY(form.button("bVerifyAcc")->isDefault());
    QVERIFY(!form.button("bVerifyAcc")->autoDefault() && !form.button("Button1")->autoDefault());

    Click(form.button("Button1"));
    // Cancel ends with 2, while a successful activation ends with 1.
    QCOMPARE(form.dialog.result(), 2);
    QCOMPARE(m_fixture->callsSent(), 0);
}

// The first and third rows leave later fields blank too, so their messages fix the order: e-mail,
// password, code.
void TestDialogs::verifyAccountChecksInOrder_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "Login email cannot be blank.";
    QTest::newRow("no e-mail") << ""
                               << "x"
                               << "123456"
                               << "Login email cannot be blank.";
    QTest::newRow("no password") << "a@b.c"
                                 << ""
                                 << ""
                                 << "Login password cannot be blank.";
    QTest::newRow("no code") << "a@b.c"
                             << "x"
                             << ""
                             << "Verification code cannot be blank.";
}

void TestDialogs::verifyAccountChecksInOrder()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    VerifyForm form(m_fixture->env().database());
    form.fill(email, password, code);

    form.verify();

    QCOMPARE(m_fixture->messages().texts(), QStringList{expected});
    QVERIFY(form.dialog.isVisible());
    // Blank fields are caught in the dialog, so no call may reach the server.
    QCOMPARE(m_fixture->callsSent(), 0);
    QCOMPARE(form.edit("eLP")->text(), password);
}

void TestDialogs::verifyAccountWithMailedCode()
{
    const QString email = QStringLiteral("new.user@example.org");
    QVERIFY(m_fixture->env().createUnverifiedAccount(email, kPassword));
    const QString code = m_fixture->server().latestCodeFor(email);
    QVERIFY(!code.isEmpty());
    VerifyForm form(m_fixture->env().database());
    form.fill(email, kPassword, code);

    form.verify();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kActive});
    QVERIFY(!form.dialog.isVisible());
    QCOMPARE(form.dialog.result(), 1);
    const QList<QJsonArray> sent = m_fixture->sent(QStringLiteral("AccountVerify"));
    QCOMPARE(sent.size(), 1);
    // The credential is sent in encoded form, derived from both the address and the password, so
    // the address typed here must match the account's.
    QCOMPARE(sent.first().at(1).toString(), EncodeLoginPassword(email, kPassword));
    // Login comes first so that ud is examined after a fresh login with the activated account.
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kPassword));
    QVERIFY(m_fixture->env().database().ud.Verified);
}

void TestDialogs::verifyAccountWrongCodeUntilVoided()
{
    const QString email = QStringLiteral("slow.typist@example.org");
    QVERIFY(m_fixture->env().createUnverifiedAccount(email, kPassword));
    const QString code = m_fixture->server().latestCodeFor(email);
    VerifyForm form(m_fixture->env().database());
    form.fill(email, kPassword, WrongCode(code));

    // The dialog keeps the wrong code after each refusal, so every round only presses the button
    // again.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        form.verify();
        QCOMPARE(m_fixture->messages().lastText(), kWrong);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(form.edit("eVC")->text(), WrongCode(code));
    }
    // Five wrong tries void the code: the right one no longer works.
    TypeInto(form.edit("eVC"), code);
    form.verify();

    // Five wrong tries plus the right code on a voided one give six equal messages.
    QCOMPARE(m_fixture->messages().texts(), QStringList(6, kWrong));
    QVERIFY(form.dialog.isVisible());
    // All six attempts reached the server, so it is the server and not the dialog that counts
    // them.
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountVerify")).size(), 6);
    // Voiding the code costs neither the account nor its password: login still works and only the
    // activation is missing.
    QVERIFY(m_fixture->env().database().LoginSuccessful(email, kPassword));
    QVERIFY(!m_fixture->env().database().ud.Verified);
}

// One trailing blank makes the right code wrong, because this dialog passes it on as typed. The
// reset dialog, in contrast, trims a pasted code.
void TestDialogs::verifyAccountSendsCodeUntrimmed()
{
    const QString email = QStringLiteral("blank@example.org");
    QVERIFY(m_fixture->env().createUnverifiedAccount(email, kPassword));
    const QString code = m_fixture->server().latestCodeFor(email);
    VerifyForm form(m_fixture->env().database());
    form.fill(email, kPassword, code + QLatin1Char(' '));

    form.verify();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kWrong});
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountVerify")).first().at(2).toString(),
             code + QLatin1Char(' '));
    QCOMPARE(form.edit("eVC")->text(), code + QLatin1Char(' '));

    // A single refusal does not void the code, so the same dialog succeeds once the blank is gone.
    TypeInto(form.edit("eVC"), code);
    form.verify();
    QCOMPARE(m_fixture->messages().lastText(), kActive);
    QCOMPARE(form.dialog.result(), 1);
}

void TestDialogs::verifyAccountWithoutAtSendsNothing()
{
    VerifyForm form(m_fixture->env().database());
    // All fields are filled so that the blank checks pass and only the missing "@" can stop the
    // call.
    form.fill(QStringLiteral("no-at.example.org"), QStringLiteral("p"), QStringLiteral("123456"));

    form.verify();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kWrong});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->callsSent(), 0);
}
