/*
 * Takes one account through four dialogs that share a single database object, each step building
 * on what the one before left on the server. Logins with the old and the new password after each
 * change show which one the server accepts. The messages collected on the way are compared once,
 * at the end.
 */
#include "dialogtests.h"
#include "dm_database.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The word template is needed because the type of dialog is a template parameter; without it the
// compiler would read the angle bracket as less-than.
template<class Dialog> QLineEdit *Field(Dialog &dialog, const char *name)
{
    return dialog.template findChild<QLineEdit *>(name);
}

template<class Dialog> void Press(Dialog &dialog, const char *name)
{
    Click(dialog.template findChild<QPushButton *>(name));
}

} // namespace

// Sign up, verify, log in, change the password, log out, reset it, log in:
// one account, one server, the server's real hashing throughout.
void TestDialogs::accountLifeWithProductionHashing()
{
    // Mixed case on purpose useful: the same spelling is used for sign-up, both codes and each
    // login.
    const QString email = QStringLiteral("Whole.Life@Example.org");
    const QString first = QStringLiteral("first-pass");
    const QString second = QStringLiteral("second-pass");
    const QString third = QStringLiteral("third-pass");
    TdmDatabase &database = m_fixture->env().database();

    TformCreateNewAccount signUp(database);
    signUp.show();
    TypeInto(Field(signUp, "eFN"), QStringLiteral("Whole"));
    TypeInto(Field(signUp, "eLN"), QStringLiteral("Life"));
    TypeInto(Field(signUp, "eEmail"), email);
    TypeInto(Field(signUp, "ePass"), first);
    TypeInto(Field(signUp, "eCity"), QStringLiteral("York"));
    Press(signUp, "Button1");
    QCOMPARE(signUp.result(), 1);

    TformVerifyAcc verify(database);
    verify.show();
    TypeInto(Field(verify, "eLE"), email);
    TypeInto(Field(verify, "eLP"), first);
    // The code exists only once the sign-up has succeeded, so it is fetched here and not earlier.
    TypeInto(Field(verify, "eVC"), m_fixture->server().latestCodeFor(email));
    Press(verify, "bVerifyAcc");
    QCOMPARE(verify.result(), 1);

    QVERIFY(database.LoginSuccessful(email, first));
    QVERIFY(database.ud.Verified && database.ud.UserActive);
    TformChangePW change(database);
    change.show();
    TypeInto(Field(change, "ePW"), first);
    TypeInto(Field(change, "eNPW"), second);
    TypeInto(Field(change, "eVerifyNPW"), second);
    Press(change, "Button1");
    QCOMPARE(change.result(), 1);
    // Would throw if the password change had ended this session.
    database.LoadItemList(); // the session that changed it goes on
    database.Logout();
    // The old password is tried first, because a refused login ends the session and would undo the
    // successful one.
    QVERIFY(!database.LoginSuccessful(email, first));
    QVERIFY(database.LoginSuccessful(email, second));
    database.Logout();

    TformResetPW reset(database);
    reset.show();
    TypeInto(Field(reset, "eLoginEmail"), email);
    Press(reset, "bRCReq");
    // Fetch this after bRCReq was pressed; before that, the latest code would still be the one
    // from sign-up.
    TypeInto(Field(reset, "eVC"), m_fixture->server().latestCodeFor(email));
    TypeInto(Field(reset, "eNPW"), third);
    TypeInto(Field(reset, "eVNPW"), third);
    Press(reset, "Button1");
    QCOMPARE(reset.result(), 1);

    QVERIFY(!database.LoginSuccessful(email, second));
    QVERIFY(database.LoginSuccessful(email, third));
    // The full list is compared, so the refused logins and the list loading must not have shown a
    // message of their own.
    QCOMPARE(
        m_fixture->messages().texts(),
        (QStringList{QStringLiteral("Account is created!\r\nPlease check your email and activate "
                                    "your account."),
                     QStringLiteral("Congratulations!\r\n\r\nYour account is active now."),
                     QStringLiteral("Password is changed succesfully."),
                     QStringLiteral("Passowrd reset code is generated succesfully.\r\nPlease check "
                                    "you email now."),
                     QStringLiteral("Password is reset succesfully.")}));
}
