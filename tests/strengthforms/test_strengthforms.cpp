/*
 * Types passwords into the entry, create, change and reset dialogs and checks what the strength
 * meter beside the password field makes of them. Both tests are driven by tables whose rows give
 * the kind of dialog and the object names of its widgets; MakeDialog builds the dialog and
 * findChild fetches the widgets. The known words come from the user record in the environment's
 * database or from other fields of the same dialog. The first test keeps the user that init fills
 * in, while the second blanks it so that only typed words can count.
 */
#include "dm_database.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_pientry.h"
#include "form_resetpw.h"
#include "guitestenvironment.h"
#include "strengthmeter.h"

#include <QLineEdit>
#include <QTest>
#include <memory>

namespace {
// The names in this address return in the passwords "MargueriteOkonkwo" and "okonkwo1984", which
// lets a row show whether the address was taken into account.
const QString kEmail = QStringLiteral("marguerite.okonkwo@fastmail.example");

// Any kind but the first three gives TformResetPW, which is how the "reset" rows reach it. The
// dialogs get no parent, so the returned pointer is their only owner.
std::unique_ptr<QDialog> MakeDialog(const QString &kind, TdmDatabase &database)
{
    if (kind == u"entry")
        return std::make_unique<TformpiEntry>(database, nullptr);
    if (kind == u"create")
        return std::make_unique<TformCreateNewAccount>(database, nullptr);
    if (kind == u"change")
        return std::make_unique<TformChangePW>(database, nullptr);
    return std::make_unique<TformResetPW>(database, nullptr);
}
} // namespace

// Each dialog's meter follows its password field and counts the words the
// user has given: the logged-in user's, or those typed in the same dialog.
class TestStrengthForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void meterJudgesTheChosenPassword_data();
    void meterJudgesTheChosenPassword();
    void meterFollowsTheKnownWordFields_data();
    void meterFollowsTheKnownWordFields();

private:
    std::unique_ptr<GuiTestEnvironment> m_env;
};

// Writes the user straight into the database object instead of logging in, which is enough for
// dialogs that read the user's names and address from there.
void TestStrengthForms::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    TUserLogin &user = m_env->database().ud;
    user.UserID = 7;
    user.LoggedIn = true;
    user.Email = kEmail;
    user.FirstName = QStringLiteral("Marguerite");
    user.LastName = QStringLiteral("Okonkwo");
}

// The dialogs are locals of the test functions, so they are gone before the database they were
// given is destroyed here.
void TestStrengthForms::cleanup()
{
    m_env.reset();
}

// The expected text holds both the verdict and the guessing time, so a row fails if either one
// shifts.
void TestStrengthForms::meterJudgesTheChosenPassword_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");

    QTest::newRow("entry, strong") << "entry"
                                   << "ePW"
                                   << "ePWStrength"
                                   << "purple-kettle-9"
                                   << "very strong, 12 years to guess";
    QTest::newRow("entry, the user's names") << "entry"
                                             << "ePW"
                                             << "ePWStrength"
                                             << "MargueriteOkonkwo"
                                             << "very weak, less than a second to guess";
    QTest::newRow("change, the user's e-mail") << "change"
                                               << "eNPW"
                                               << "eNPWStrength"
                                               << "okonkwo1984"
                                               << "weak, less than a second to guess";
    QTest::newRow("change, common") << "change"
                                    << "eNPW"
                                    << "eNPWStrength"
                                    << "password"
                                    << "very weak, less than a second to guess";
    // The same password is only "weak" in the change dialog above. Here it is "very strong, 4
    // months to guess", although init has set the same user: this dialog counts what is typed into
    // it, and nothing has been typed beside the password.
    QTest::newRow("create, nothing typed beside it") << "create"
                                                     << "ePass"
                                                     << "ePassStrength"
                                                     << "okonkwo1984"
                                                     << "very strong, 4 months to guess";
    QTest::newRow("reset, nothing typed beside it") << "reset"
                                                    << "eNPW"
                                                    << "eNPWStrength"
                                                    << "Bluebird42!"
                                                    << "strong, 3 hours to guess";
}

void TestStrengthForms::meterJudgesTheChosenPassword()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, meter);
    QFETCH(QString, password);
    QFETCH(QString, text);
    const std::unique_ptr<QDialog> dialog = MakeDialog(kind, m_env->database());
    dialog->show();
    auto *shown = dialog->findChild<StrengthMeter *>(meter);
    // findChild gives null for a name the dialog does not have; stopping here reports that as a
    // failure instead of a crash on the next line.
    QVERIFY(shown);
    QCOMPARE(shown->text(), QString());

    // Sends one key at a time, so the meter is driven through the field as it is by a user.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(field), password);

    QCOMPARE(shown->text(), text);
    // A child counts as visible only while its window is shown, which is why the dialog is shown
    // first.
    QVERIFY(shown->isVisible());
}

// The words and passwords differ in case and spacing on purpose: "Harbourview Trust" has to count
// against "harbourviewtrust". In the last name row the word "Harbourview" covers just the front
// part of the password, and that must be enough to bring the score down.
void TestStrengthForms::meterFollowsTheKnownWordFields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("wordField");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("password");

    QTest::newRow("entry title") << "entry"
                                 << "eAT"
                                 << "Harbourview Trust"
                                 << "ePW"
                                 << "ePWStrength"
                                 << "harbourviewtrust";
    QTest::newRow("entry login") << "entry"
                                 << "eLN"
                                 << "kestrelwing"
                                 << "ePW"
                                 << "ePWStrength"
                                 << "Kestrelwing";
    QTest::newRow("create e-mail") << "create"
                                   << "eEmail" << kEmail << "ePass"
                                   << "ePassStrength"
                                   << "MargueriteOkonkwo";
    QTest::newRow("create first name") << "create"
                                       << "eFN"
                                       << "Kestrelwing"
                                       << "ePass"
                                       << "ePassStrength"
                                       << "kestrelwing";
    QTest::newRow("create last name") << "create"
                                      << "eLN"
                                      << "Harbourview"
                                      << "ePass"
                                      << "ePassStrength"
                                      << "harbourviewtrust";
    QTest::newRow("reset e-mail") << "reset"
                                  << "eLoginEmail" << kEmail << "eNPW"
                                  << "eNPWStrength"
                                  << "MargueriteOkonkwo";
}

void TestStrengthForms::meterFollowsTheKnownWordFields()
{
    QFETCH(QString, kind);
    QFETCH(QString, wordField);
    QFETCH(QString, word);
    QFETCH(QString, field);
    QFETCH(QString, meter);
    QFETCH(QString, password);
    // Has to come before the dialog is built. With the user from init still there,
    // "MargueriteOkonkwo" could be weak from the start, and typing the word would then lower
    // nothing.
    m_env->database().ud = TUserLogin();
    const std::unique_ptr<QDialog> dialog = MakeDialog(kind, m_env->database());
    dialog->show();
    auto *shown = dialog->findChild<StrengthMeter *>(meter);
    // The password goes in first and the word after it, so a lower score proves that the meter
    // judges again when a word field changes, not only when the password does.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(field), password);
    // Kept as a plain number because the estimate is renewed while the word is typed. There is an
    // estimate to read here since the password field is not empty.
    const int before = shown->estimate()->score;

    QTest::keyClicks(dialog->findChild<QLineEdit *>(wordField), word);

    // The two checks need each other: a fall from 4 to 3 would pass the first alone, and a
    // password that was weak all along would pass the second alone.
    QVERIFY2(shown->estimate()->score < before, qPrintable(shown->text()));
    QVERIFY(shown->estimate()->score <= 1);
}

QTEST_MAIN(TestStrengthForms)
#include "test_strengthforms.moc"
