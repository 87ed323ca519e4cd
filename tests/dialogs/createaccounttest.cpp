/*
 * Drives the sign-up dialog through its real widgets and checks what the user reads, what goes to
 * the server and how the dialog ends. The tests build a SignUpForm on the fixture's database,
 * which needs a started fixture, and most then fill it, submit and compare the recorded messages,
 * the dialog's visibility or result and the calls seen by the tap. Local checks come first and
 * send nothing; a refusal or server error leaves the dialog open with its text, while a created or
 * already existing account closes it.
 */
#include "dialogtests.h"
#include "form_createnewaccount.h"
#include "unit_encryption.h"

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Ends three different paths: input of spaces only, an address without an "@", and a refusal by
// the server, where it follows kCannot.
const QString kFailed =
    QStringLiteral("Failed to create your account now, please try again later.");
const QString kCreated =
    QStringLiteral("Account is created!\r\nPlease check your email and activate your account.");
const QString kExists =
    QStringLiteral("This account exists!\r\nPlease check your email and activate your account.");
const QString kCannot = QStringLiteral("Cannot create account.\r\nPlease try later.");

// The sign-up form, shown, with typed-in helpers by control name.
class SignUpForm : public ShownDialog<TformCreateNewAccount>
{
public:
    using ShownDialog<TformCreateNewAccount>::ShownDialog;

    // Gives null when no radio button has this object name. Callers use the pointer at once, so
    // the name must match the form's.
    QRadioButton *radio(const char *name) { return dialog.findChild<QRadioButton *>(name); }
    QComboBox *country() { return dialog.findChild<QComboBox *>("ceCountry"); }

    // Replaces the text of these six fields, so it can be called on a form already filled; an
    // empty string leaves its field empty. Title, phones, address lines, county, postcode and
    // country keep what they had.
    void fill(const QString &firstName, const QString &lastName, const QString &email,
              const QString &password, const QString &company, const QString &city)
    {
        TypeInto(edit("eFN"), firstName);
        TypeInto(edit("eLN"), lastName);
        TypeInto(edit("eEmail"), email);
        TypeInto(edit("ePass"), password);
        TypeInto(edit("eCompany"), company);
        TypeInto(edit("eCity"), city);
    }
    // The company can stay empty because the form opens on the individual type, which does not ask
    // for one. The password has seven characters, one more than the shortest accepted.
    void fillValid(const QString &email)
    {
        fill(QStringLiteral("Ada"), QStringLiteral("Lovelace"), email, QStringLiteral("secret1"),
             QString(), QStringLiteral("London"));
    }
    // The click is delivered before this returns, so a test can check messages and dialog state in
    // its next statement.
    void submit() { Click(button("Button1")); }
};

} // namespace

void TestDialogs::createAccountOpensAsDescribed()
{
    SignUpForm form(m_fixture->env().database());

    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("Create New Account"));
    QVERIFY(form.dialog.width() >= 467);
    // As tall as its content needs: no empty band above the buttons.
    QCOMPARE_LE(TallestEmptyBand(form.dialog), kMostEmptyBand);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(form.dialog.minimumSize(), form.dialog.maximumSize());
    QVERIFY(form.radio("rbInd")->isChecked());
    QCOMPARE(form.radio("rbCom")->text(), QStringLiteral("Company"));
    // In button text a doubled ampersand displays as one "&"; a single one would mark a shortcut
    // letter instead.
    QCOMPARE(form.radio("rbBoth")->text(), QStringLiteral("Company && Individual"));
    // The type number follows the radio buttons: 1 for rbInd, 2 for rbCom, 3 for rbBoth. The same
    // numbers go to the server.
    QCOMPARE(form.dialog.UserTypeID(), 1);
    QCOMPARE(form.edit("ePass")->echoMode(), QLineEdit::Password);
    QCOMPARE(form.dialog.findChild<QLabel *>("lEmail")->text(), QStringLiteral("Login email:"));
    QCOMPARE(form.button("Button1")->text(), QStringLiteral("Create New User"));
    QCOMPARE(form.button("Button2")->text(), QStringLiteral("Cancel"));
    QVERIFY(form.button("Button1")->isDefault());
    // An autoDefault button becomes the default when it gets the focus. With the property off on
    // each button, Enter keeps meaning Button1 even while Cancel has the focus.
    for (const QPushButton *button : form.dialog.findChildren<QPushButton *>())
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    // An editable combo box owns a line edit of its own, which findChildren also returns; it is
    // left out by its parent.
    for (const QLineEdit *field : form.dialog.findChildren<QLineEdit *>())
        if (field->parent() != form.country())
            QVERIFY2(field->isClearButtonEnabled(), qPrintable(field->objectName()));

    // Tab order: the boxes top to bottom, then the two buttons.
    const QStringList expected = {"eTitle",  "eFN",       "eLN",     "eEmail", "ePass", "ePhone",
                                  "eMobile", "eCompany",  "eAdd1",   "eAdd2",  "eCity", "eCounty",
                                  "ePC",     "ceCountry", "Button1", "Button2"};
    // The focus chain is a ring that also holds labels and other widgets, so only the expected
    // names are collected. The walk cannot hang on a missing control: eTitle is met again on each
    // lap, the list fills up with repeated names, and the comparison fails.
    QStringList order;
    QWidget *widget = form.edit("eTitle");
    while (order.size() < expected.size()) {
        if (expected.contains(widget->objectName()))
            order.append(widget->objectName());
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(order, expected);
}

void TestDialogs::createAccountCountryList()
{
    SignUpForm form(m_fixture->env().database());
    QComboBox *country = form.country();

    // The indexes run from 0 to 250, so the checks below cover both ends of the list and the
    // preselected entry.
    QCOMPARE(country->count(), 251);
    QCOMPARE(country->itemText(0), QStringLiteral("Afghanistan"));
    QCOMPARE(country->itemText(250), QStringLiteral("Zimbabwe"));
    QCOMPARE(country->itemText(237), QStringLiteral("United Kingdom"));
    QCOMPARE(country->currentIndex(), 237);
    QCOMPARE(country->currentText(), QStringLiteral("United Kingdom"));
    // Compares neighbours without regard to case. The strict "less than" rejects duplicates as
    // well as entries out of order.
    for (int i = 1; i < country->count(); ++i)
        QVERIFY2(country->itemText(i - 1).compare(country->itemText(i), Qt::CaseInsensitive) < 0,
                 qPrintable(country->itemText(i)));
    // With another insert policy, Return in the edit field could add the typed text to the list.
    QCOMPARE(country->insertPolicy(), QComboBox::NoInsert);
    // A completer that ignores case could match "united kingdom" to the listed entry and replace
    // what the user typed.
    QVERIFY(country->completer() == nullptr ||
            country->completer()->caseSensitivity() == Qt::CaseSensitive);

    // Typed text stays as typed and adds no item.
    country->lineEdit()->selectAll();
    // The whole text is selected at this point, so the first key replaces the preselected country
    // instead of adding to it.
    QTest::keyClicks(country->lineEdit(), QStringLiteral("united kingdom"));
    QTest::keyClick(country->lineEdit(), Qt::Key_Return);
    QCOMPARE(country->currentText(), QStringLiteral("united kingdom"));
    QCOMPARE(country->count(), 251);
}

// The rows follow the order of the form's checks: first name, last name, email, password, company,
// city. A row that leaves several fields blank expects only the message of the earliest one.
void TestDialogs::createAccountChecksInOrder_data()
{
    QTest::addColumn<QStringList>("fields"); // first, last, email, password, company, city
    QTest::addColumn<int>("userType");
    QTest::addColumn<QString>("expected");
    // Values must be streamed in the order in which the columns were added.
    const auto row = [](const char *name, QStringList fields, int userType, const char *text) {
        QTest::newRow(name) << fields << userType << QString::fromUtf8(text);
    };
    row("all blank", {"", "", "", "", "", ""}, 1, "First name cannot be blank.");
    row("only first name", {"Ada", "", "", "", "", ""}, 1, "Last name cannot be blank.");
    row("no e-mail", {"Ada", "L", "", "secret1", "", "Bath"}, 1, "Login email cannot be blank.");
    row("no password", {"Ada", "L", "a@b.c", "", "", "Bath"}, 1,
        "Login password cannot be less than 6 digits.");
    // Five characters are one too few; "abcdef" in the rows below has six and passes this check.
    row("five characters", {"Ada", "L", "a@b.c", "abcde", "", "Bath"}, 1,
        "Login password cannot be less than 6 digits.");
    // Company and city are both blank, so this message shows that the company is checked before
    // the city.
    row("company type, no company", {"Ada", "L", "a@b.c", "abcdef", "", ""}, 2,
        "Company cannot be blank.");
    row("both types, no company", {"Ada", "L", "a@b.c", "abcdef", "", "Bath"}, 3,
        "Company cannot be blank.");
    // The same blanks as in the company row, but type 1 skips the company check and the city is
    // reported.
    row("individual, no company, no city", {"Ada", "L", "a@b.c", "abcdef", "", ""}, 1,
        "City cannot be blank.");
    row("company given, no city", {"Ada", "L", "a@b.c", "abcdef", "Acme", ""}, 2,
        "City cannot be blank.");
    // Spaces are not trimmed: one space counts as filled in and six spaces are long enough for a
    // password. The form gets past its field checks and then fails on an address without an "@",
    // before anything is sent.
    row("blank text is not empty", {" ", " ", " ", "      ", "", " "}, 1,
        "Failed to create your account now, please try again later.");
}

// Comparing the whole message list proves that the first failed check ends the submit, as a second
// message would break the match. The typed text has to survive so that the user can correct it.
void TestDialogs::createAccountChecksInOrder()
{
    QFETCH(QStringList, fields);
    QFETCH(int, userType);
    QFETCH(QString, expected);
    SignUpForm form(m_fixture->env().database());
    form.radio(userType == 1 ? "rbInd" : userType == 2 ? "rbCom" : "rbBoth")->setChecked(true);
    form.fill(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);

    form.submit();

    QCOMPARE(m_fixture->messages().texts(), QStringList{expected});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->callsSent(), 0);
    QCOMPARE(form.edit("eFN")->text(), fields[0]);
    QCOMPARE(form.edit("ePass")->text(), fields[3]);
    QCOMPARE(form.edit("eCity")->text(), fields[5]);
}

// An empty typedCountry leaves the preselected entry, which is then sent. Typed text goes out
// exactly as entered: "germany" is not changed to a capitalised list entry.
void TestDialogs::createAccountSendsTheForm_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("userType");
    QTest::addColumn<QString>("typedCountry");
    QTest::addColumn<QString>("sentCountry");
    QTest::newRow("individual") << "rbInd" << 1 << ""
                                << "United Kingdom";
    QTest::newRow("company") << "rbCom" << 2 << "germany"
                             << "germany";
    QTest::newRow("both") << "rbBoth" << 3 << "Atlantis"
                          << "Atlantis";
}

void TestDialogs::createAccountSendsTheForm()
{
    QFETCH(QString, radio);
    QFETCH(int, userType);
    QFETCH(QString, typedCountry);
    QFETCH(QString, sentCountry);
    // The capitals matter: the address is compared below exactly as typed, so lowercasing it
    // before the call would fail the test.
    const QString email = QStringLiteral("Ada.New@Example.org");
    SignUpForm form(m_fixture->env().database());
    form.radio(qPrintable(radio))->setChecked(true);
    // The company is filled in for each type and expected in the call even for an individual, so
    // the type does not blank it.
    form.fill(QStringLiteral("Ada"), QStringLiteral("Lovelace"), email, QStringLiteral("secret1"),
              QStringLiteral("Acme Ltd"), QStringLiteral("London"));
    TypeInto(form.edit("eTitle"), QStringLiteral("Dr"));
    TypeInto(form.edit("ePhone"), QStringLiteral("0123"));
    TypeInto(form.edit("eMobile"), QStringLiteral("0777"));
    TypeInto(form.edit("eAdd1"), QStringLiteral("1 High St"));
    TypeInto(form.edit("eAdd2"), QStringLiteral("Flat 2"));
    TypeInto(form.edit("eCounty"), QStringLiteral("Kent"));
    TypeInto(form.edit("ePC"), QStringLiteral("AB1 2CD"));
    if (!typedCountry.isEmpty()) {
        form.country()->lineEdit()->selectAll();
        QTest::keyClicks(form.country()->lineEdit(), typedCountry);
    }

    form.submit();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kCreated});
    QVERIFY(!form.dialog.isVisible());
    // The value of QDialog::Accepted.
    QCOMPARE(form.dialog.result(), 1);
    const QList<QJsonArray> sent = m_fixture->sent(QStringLiteral("AccountCreateNew"));
    QCOMPARE(sent.size(), 1);
    const QJsonArray values = sent.first();
    // Positions 0 to 13 of the call, in the order of the remote method's parameters and not of the
    // form: company comes first, and mobile (6) precedes phone (7). Position 5 holds the result of
    // EncodeLoginPassword for this address, not the typed password.
    const QStringList texts = {
        "Acme Ltd", "Dr",       "Ada",
        "Lovelace", email,      EncodeLoginPassword(email, QStringLiteral("secret1")),
        "0777",     "0123",     "1 High St",
        "Flat 2",   "London",   "Kent",
        "AB1 2CD",  sentCountry};
    // A value that is not a JSON string reads as empty here and fails, since none of the expected
    // texts is empty.
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(values.at(i).toString(), texts.at(i));
    QCOMPARE(values.at(14).toInt(), userType);
    QCOMPARE(values.at(15).toBool(), false);
    QCOMPARE(values.at(16).toBool(), false);
    QCOMPARE(values.at(17).toInt(), 0);
    QCOMPARE(values.at(18).toString(), QString());
    QVERIFY(!m_fixture->server().latestCodeFor(email).isEmpty());
}

// An address already in use still closes the dialog with result 1, as a new account does; only the
// message differs.
void TestDialogs::createAccountForAnExistingAddress()
{
    const QString email = QStringLiteral("known@example.org");
    QVERIFY(m_fixture->env().createVerifiedAccount(email, QStringLiteral("whatever1")));
    SignUpForm form(m_fixture->env().database());
    form.fillValid(email);

    form.submit();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kExists});
    QCOMPARE(form.dialog.result(), 1);
    QVERIFY(!form.dialog.isVisible());
}

// The call does go out once and is refused, which gives two messages in this order: first kCannot,
// then kFailed. The dialog stays open with address and password in place for another try.
void TestDialogs::createAccountRefusedByTheServer()
{
    // Derivable (it holds an "@") but no address the server can mail.
    const QString email = QStringLiteral("a@b@example.org");
    SignUpForm form(m_fixture->env().database());
    form.fillValid(email);

    form.submit();

    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(m_fixture->messages().texts(), (QStringList{kCannot, kFailed}));
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->sent(QStringLiteral("AccountCreateNew")).size(), 1);
    QCOMPARE(form.edit("eEmail")->text(), email);
    QCOMPARE(form.edit("ePass")->text(), QStringLiteral("secret1"));
}

// The form stops before the call, so kFailed comes alone, without the kCannot that a server
// refusal puts before it.
void TestDialogs::createAccountWithoutAtSendsNothing()
{
    SignUpForm form(m_fixture->env().database());
    form.fillValid(QStringLiteral("no-at-sign.example.org"));

    form.submit();

    QCOMPARE(m_fixture->messages().texts(), QStringList{kFailed});
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(m_fixture->callsSent(), 0);
}

void TestDialogs::createAccountServerErrorKeepsTheDialog()
{
    SignUpForm form(m_fixture->env().database());
    form.fillValid(QStringLiteral("long.city@example.org"));
    // Too long for the server but not stopped by the form: the error that comes back has to name
    // the field.
    const QString city(251, QLatin1Char('c'));
    TypeInto(form.edit("eCity"), city);

    form.submit();

    QCOMPARE(m_fixture->messages().shown().size(), 1);
    QCOMPARE(m_fixture->messages().shown().first().kind, MessageKind::Error);
    QVERIFY2(m_fixture->messages().lastText().contains(QStringLiteral("City")),
             qPrintable(m_fixture->messages().lastText()));
    QVERIFY(form.dialog.isVisible());
    QCOMPARE(form.edit("eCity")->text(), city);

    // Corrected, the same dialog goes through.
    m_fixture->messages().clear();
    // With the record emptied, the next comparison sees only the messages of the second submit.
    TypeInto(form.edit("eCity"), QStringLiteral("Leeds"));
    form.submit();
    QCOMPARE(m_fixture->messages().texts(), QStringList{kCreated});
    QCOMPARE(form.dialog.result(), 1);
}

// Cancel ends with result 2, while the close box gives QDialog::Rejected, which is 0, so a caller
// can tell them apart. The final checks stand after both blocks and cover both ways out.
void TestDialogs::createAccountCancelAndCloseBox()
{
    {
        SignUpForm form(m_fixture->env().database());
        form.fillValid(QStringLiteral("cancel@example.org"));
        Click(form.button("Button2"));
        QVERIFY(!form.dialog.isVisible());
        QCOMPARE(form.dialog.result(), 2);
    }
    {
        SignUpForm form(m_fixture->env().database());
        form.fillValid(QStringLiteral("closebox@example.org"));
        QVERIFY(form.dialog.close());
        QCOMPARE(form.dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(m_fixture->callsSent(), 0);
    QVERIFY(m_fixture->messages().shown().isEmpty());
}

// Escape leaves the dialog open while the field holds text, and does not clear that text; in an
// empty field it rejects the dialog.
void TestDialogs::escapeKeepsTypedFields()
{
    {
        SignUpForm form(m_fixture->env().database());
        form.dialog.activateWindow();
        form.edit("eFN")->setFocus();
        QTest::keyClicks(form.edit("eFN"), QStringLiteral("Ada"));
        QTest::keyClick(form.edit("eFN"), Qt::Key_Escape);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(form.edit("eFN")->text(), QStringLiteral("Ada"));
    }
    {
        // A new form, so that eFN is empty when Escape arrives.
        SignUpForm form(m_fixture->env().database());
        form.dialog.activateWindow();
        form.edit("eFN")->setFocus();
        QTest::keyClick(form.edit("eFN"), Qt::Key_Escape);
        QVERIFY(!form.dialog.isVisible());
        QCOMPARE(form.dialog.result(), int(QDialog::Rejected));
    }
}
