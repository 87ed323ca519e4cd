/*
 * Drives the password entry dialog through its widgets and checks what it shows, which messages
 * appear and which rows the test server ends up storing. A typical test logs in, makes a dialog,
 * calls one of its Init methods, shows it, fills it in, clicks Save and reads the rows back with
 * storedItems(). The tests share m_env and m_dialog, which init() and cleanup() renew around them,
 * and child() looks up widgets in whichever dialog m_dialog holds at that moment. Clock and random
 * source are replaced through global hooks, so a test that sets one depends on cleanup() to clear
 * it.
 */
#include "clock.h"
#include "dm_database.h"
#include "form_pientry.h"
#include "guitestenvironment.h"
#include "passwordsuggestion.h"
#include "randomsource.h"
#include "revealbutton.h"
#include "tsqlconnection.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <map>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("entry@example.com");
const QString kPassword = QStringLiteral("Correct horse 1");
// The 450 ms show whether a fraction of a second is kept or cut: a new entry must start at
// 21:07:09.000, while an edited one keeps its milliseconds.
const QDateTime kNow(QDate(2026, 3, 5), QTime(21, 7, 9, 450));

// The stored rows, by their item identifier.
std::map<int, QVariantList> storedItems(TdmDatabase &database)
{
    std::map<int, QVariantList> items;
    const WireTable table = database.LoadItemList();
    // Column 10 is the identifier. The tests read the others by position too: 0 date, 1 title, 2
    // login, 4 URL, 5 note, 6 favourite, 7 group name, 8 group number, 9 scrambled password. A
    // change of column order on the server side breaks them all.
    for (const QVariantList &row : table.rows)
        items[row.at(10).toInt()] = row;
    return items;
}

// The input for type(), in the order group, title, login, password, so that a test can write it as
// a braced list. Members left out stay empty, as in Fields{}.
struct Fields
{
    QString group;
    QString title;
    QString login;
    QString password;
};

} // namespace

// A slot ending in _data supplies the rows for the test of the same name. QtTest calls it before
// init(), so it must not touch m_env or m_dialog; init() and cleanup() then run around each row,
// which keeps the rows independent.
class TestEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newModeStartsEmptyAtAWholeSecond();
    void editModeShowsTheRowWithThePasswordMasked();
    void viewModeChangesNothing();
    void initialFocusFollowsTheMode_data();
    void initialFocusFollowsTheMode();
    void favouriteTickedOnlyForExactlyYes_data();
    void favouriteTickedOnlyForExactlyYes();
    void revealShowsThePasswordUntilFocusLeaves();
    void saveChecksRunInOrderBeforeAnyConnection_data();
    void saveChecksRunInOrderBeforeAnyConnection();
    void newEntryIsSavedWith31Characters();
    void unknownGroupIsSavedAs100_data();
    void unknownGroupIsSavedAs100();
    void editSendsTheIdentifierAndTheUnchangedDate();
    void unchangedNoteGoesBackExactly();
    void editedNoteKeepsItsLineBreaks();
    void editedNoteKeepsItsLineBreakStyle_data();
    void editedNoteKeepsItsLineBreakStyle();
    void refusedSaveKeepsEverythingTyped();
    void unreachableServerKeepsTheDialogOpen();
    void cancelGivesTwoAndTheCloseBoxNeverOne();
    void escapeLeavesAChangedDialogOpen();
    void suggestionLength_data();
    void suggestionLength();
    void suggestionsAreMaskedAndIndependent();
    void suggestionsCoverTheAlphabetEvenly();

private:
    std::unique_ptr<TformpiEntry> makeDialog();
    void logIn();
    void type(const Fields &fields);
    void clickSave();
    // Logs in, stores an entry with that note and opens it for editing.
    void editStoredEntryWithNote(const QString &note, int *id);
    // Gives null when no child has that object name and type. The callers use the result at once,
    // so the object names in the dialog are a contract with these tests.
    template<class T> T *child(const char *name) const { return m_dialog->findChild<T *>(name); }

    // Declared before m_dialog and so destroyed after it, because the dialog is built on the
    // database that belongs to the environment.
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<TformpiEntry> m_dialog;
};

void TestEntry::initTestCase()
{
    // Pins the locale so that texts which depend on it, such as dates, do not vary with the
    // machine.
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
}

void TestEntry::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    SetClockForTesting([] { return kNow; });
}

void TestEntry::cleanup()
{
    // The dialog goes first, while the database it was given still exists.
    m_dialog.reset();
    SetClockForTesting({});
    // A test may have installed a lambda that captures its local variables by reference; it must
    // not be called once that test has returned.
    SetRandomSourceForTesting({});
    m_env.reset();
}

std::unique_ptr<TformpiEntry> TestEntry::makeDialog()
{
    return std::make_unique<TformpiEntry>(m_env->database(), nullptr);
}

void TestEntry::logIn()
{
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    QVERIFY(m_env->database().LoginSuccessful(kEmail, kPassword));
    // Closed again so that a test can tell whether saving opened a connection:
    // saveChecksRunInOrderBeforeAnyConnection() expects it to be still closed after a rejected
    // save.
    m_env->database().sqlCon->Close();
}

void TestEntry::type(const Fields &fields)
{
    // The fields are set directly and not by keystrokes, so neither focus nor an active window is
    // needed. setEditText() also takes a group that is not in the list, such as "Family".
    child<QComboBox>("ceGroup")->setEditText(fields.group);
    child<QLineEdit>("eAT")->setText(fields.title);
    child<QLineEdit>("eLN")->setText(fields.login);
    child<QLineEdit>("ePW")->setText(fields.password);
}

void TestEntry::editStoredEntryWithNote(const QString &note, int *id)
{
    logIn();
    // logIn() leaves the connection closed, so it has to be opened again before the server methods
    // are used.
    QVERIFY(m_env->database().initDSSConnection());
    // The row is written past the dialog, straight through the server method, so the note is
    // stored exactly as given. The new identifier comes back through *id.
    QVERIFY(m_env->database().MakeServerMethods()->piCreateNew(
        *id, m_env->database().ud.UserID, 100, QStringLiteral("t"), QStringLiteral("l"),
        EncryptText(QStringLiteral("p")), QString(), note, kNow, false));
    m_dialog = makeDialog();
    // The dialog gets the same values that were just stored; group number 100 corresponds to the
    // name "All".
    m_dialog->InitEditEntry(*id, kNow, QStringLiteral("All"), QStringLiteral("t"),
                            QStringLiteral("l"), EncryptText(QStringLiteral("p")), QString(), note,
                            QStringLiteral("No"));
    m_dialog->show();
}

void TestEntry::clickSave()
{
    // The tests look at result(), the messages and the stored rows right after this call without
    // waiting, so they rely on the whole save running inside the click.
    QTest::mouseClick(child<QPushButton>("bSave"), Qt::LeftButton);
}

void TestEntry::newModeStartsEmptyAtAWholeSecond()
{
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();

    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Create New Password Entry"));
    QVERIFY(m_dialog->newEntry);
    QCOMPARE(child<QLineEdit>("eiID")->text(), QString());
    // Nothing has been stored yet, so there is no identifier to show, and the user cannot make one
    // up.
    QVERIFY(!child<QLineEdit>("eiID")->isEnabled());
    QVERIFY(child<QLineEdit>("eiID")->isReadOnly());
    // The clock says 21:07:09.450; taking off 450 ms leaves the whole second that the dialog must
    // start with.
    QCOMPARE(child<QDateTimeEdit>("dED")->dateTime(), kNow.addMSecs(-450));
    QVERIFY(!child<QDateTimeEdit>("dED")->isReadOnly());
    QCOMPARE(child<QDateTimeEdit>("dED")->text(), QStringLiteral("05/03/2026 21:07:09"));
    QCOMPARE(child<QComboBox>("ceGroup")->currentText(), QStringLiteral("All"));
    QCOMPARE(child<QComboBox>("ceGroup")->count(), 3);
    QCOMPARE(child<QLineEdit>("eAT")->text(), QString());
    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>("ePW")->placeholderText(),
             QStringLiteral("click wand for suggestion"));
    QVERIFY(!child<QCheckBox>("cbFv")->isChecked());
    QCOMPARE(child<QPushButton>("bSave")->text(), QStringLiteral("Save"));
    QCOMPARE(child<QPushButton>("bCancel")->text(), QStringLiteral("Cancel"));
    // Push buttons in a QDialog are auto-default unless this is switched off, and Enter in a line
    // edit would then press one of them.
    QVERIFY(!child<QPushButton>("bSave")->autoDefault());
    QVERIFY(!child<QPushButton>("bCancel")->autoDefault());
}

void TestEntry::editModeShowsTheRowWithThePasswordMasked()
{
    m_dialog = makeDialog();
    // The 123 ms must survive: unlike a new entry, an edited one shows its date uncut, and the
    // field is read-only.
    const QDateTime date(QDate(2025, 11, 2), QTime(8, 30, 15, 123));
    m_dialog->InitEditEntry(42, date, QStringLiteral("Work"), QStringLiteral("Bank"),
                            QStringLiteral("me"), EncryptText(QStringLiteral("pa$$wörd")),
                            QStringLiteral("https://bank.example"),
                            QStringLiteral("line 1\nline 2"), QStringLiteral("Yes"));
    // isVisible() on bSave below can be true only once the window itself is shown.
    m_dialog->show();

    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Edit Password Entry"));
    QVERIFY(!m_dialog->newEntry);
    QCOMPARE(child<QLineEdit>("eiID")->text(), QStringLiteral("42"));
    QCOMPARE(child<QDateTimeEdit>("dED")->dateTime(), date);
    QVERIFY(child<QDateTimeEdit>("dED")->isReadOnly());
    QCOMPARE(child<QComboBox>("ceGroup")->currentText(), QStringLiteral("Work"));
    QCOMPARE(child<QLineEdit>("eAT")->text(), QStringLiteral("Bank"));
    QVERIFY(!child<QLineEdit>("eAT")->isReadOnly());
    QCOMPARE(child<QLineEdit>("ePW")->text(), QStringLiteral("pa$$wörd"));
    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Password);
    // displayText() is what the screen shows, so while the field is masked it holds mask
    // characters and not the letters that text() returns.
    QCOMPARE(child<QLineEdit>("ePW")->displayText().contains(u'p'), false);
    QVERIFY(child<QAction>("EditButton1")->isVisible());
    QCOMPARE(child<QPlainTextEdit>("mNote")->toPlainText(), QStringLiteral("line 1\nline 2"));
    QVERIFY(child<QCheckBox>("cbFv")->isChecked());
    QVERIFY(child<QPushButton>("bSave")->isVisible());

    // The password is readable only while the mouse button is held down: the press switches to
    // normal echo, the release masks it again.
    QTest::mousePress(RevealButtonOf(child<QLineEdit>("ePW")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Normal);
    QCOMPARE(child<QLineEdit>("ePW")->displayText(), QStringLiteral("pa$$wörd"));
    QTest::mouseRelease(RevealButtonOf(child<QLineEdit>("ePW")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Password);
}

void TestEntry::viewModeChangesNothing()
{
    m_dialog = makeDialog();
    m_dialog->InitViewEntry(7, kNow, QStringLiteral("Personal"), QStringLiteral("Mail"),
                            QStringLiteral("me@x"), EncryptText(QStringLiteral("secret")),
                            QString(), QString(), QStringLiteral("Yes"));
    m_dialog->show();

    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Viewing Password Entry"));
    QVERIFY(!m_dialog->newEntry);
    QCOMPARE(child<QLineEdit>("eiID")->text(), QStringLiteral("7"));
    QVERIFY(child<QDateTimeEdit>("dED")->isReadOnly());
    QVERIFY(!child<QComboBox>("ceGroup")->isEnabled());
    // The name is passed on as the failure message, as the checked expression is the same for the
    // four fields.
    for (const char *name : {"eAT", "eLN", "ePW", "eURL"})
        QVERIFY2(child<QLineEdit>(name)->isReadOnly(), name);
    QVERIFY(child<QPlainTextEdit>("mNote")->isReadOnly());
    QVERIFY(!child<QAction>("EditButton1")->isVisible());
    QVERIFY(child<QCheckBox>("cbFv")->isChecked());
    QVERIFY(!child<QCheckBox>("cbFv")->isEnabled());
    // Save is hidden, not just disabled, and so is the suggestion action, since a viewed entry
    // must not change.
    QVERIFY(!child<QPushButton>("bSave")->isVisible());
    QCOMPARE(child<QPushButton>("bCancel")->text(), QStringLiteral("Close"));

    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Password);
    // Revealing still has to work here: read-only stops changes, not reading.
    QTest::mousePress(RevealButtonOf(child<QLineEdit>("ePW")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>("ePW")->displayText(), QStringLiteral("secret"));
    QTest::mouseRelease(RevealButtonOf(child<QLineEdit>("ePW")), Qt::LeftButton);

    // The button labelled Close is the same bCancel as in the other modes, so it ends the dialog
    // with the same result.
    QTest::mouseClick(child<QPushButton>("bCancel"), Qt::LeftButton);
    QCOMPARE(m_dialog->result(), TformpiEntry::kCancelled);
}

void TestEntry::favouriteTickedOnlyForExactlyYes_data()
{
    QTest::addColumn<QString>("favourite");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("Yes") << "Yes" << true;
    // The near misses rule out a comparison that ignores case or trims blanks: "yes" and "Yes "
    // must both leave the box unticked.
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("YES") << "YES" << false;
    QTest::newRow("trailing blank") << "Yes " << false;
    QTest::newRow("No") << "No" << false;
    QTest::newRow("empty") << "" << false;
}

void TestEntry::favouriteTickedOnlyForExactlyYes()
{
    QFETCH(QString, favourite);
    QFETCH(bool, ticked);
    // The same rule must hold for editing and viewing, so each row is tried in both. Assigning the
    // second dialog destroys the first.
    for (const bool view : {false, true}) {
        m_dialog = makeDialog();
        if (view)
            m_dialog->InitViewEntry(1, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                                    QStringLiteral("l"), EncryptText(QStringLiteral("p")),
                                    QString(), QString(), favourite);
        else
            m_dialog->InitEditEntry(1, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                                    QStringLiteral("l"), EncryptText(QStringLiteral("p")),
                                    QString(), QString(), favourite);
        QCOMPARE(child<QCheckBox>("cbFv")->isChecked(), ticked);
    }
}

void TestEntry::initialFocusFollowsTheMode_data()
{
    // The mode is a word that the test itself maps to an Init method; the second column is the
    // object name of the widget that should have the focus. A view has nothing to type into, so
    // there it is the closing button.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("focused");
    QTest::newRow("new") << "new"
                         << "eAT";
    QTest::newRow("edit") << "edit"
                          << "eAT";
    QTest::newRow("view") << "view"
                          << "bCancel";
}

void TestEntry::initialFocusFollowsTheMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, focused);
    m_dialog = makeDialog();
    const QString scrambled = EncryptText(QStringLiteral("p"));
    if (mode == QStringLiteral("new"))
        m_dialog->InitNewEntry();
    else if (mode == QStringLiteral("edit"))
        m_dialog->InitEditEntry(7, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                                QStringLiteral("l"), scrambled, QString(), QString(),
                                QStringLiteral("No"));
    else
        m_dialog->InitViewEntry(7, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                                QStringLiteral("l"), scrambled, QString(), QString(),
                                QStringLiteral("No"));
    m_dialog->show();
    // Qt reports no focus widget while the application has no active window, so the check has to
    // wait for activation and then retry until the focus has arrived.
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));

    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestEntry::revealShowsThePasswordUntilFocusLeaves()
{
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    auto *password = child<QLineEdit>("ePW");
    // Ctrl+H is sent to the password field itself. It works as a switch: the first press reveals,
    // the second masks again.
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("hunter2"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    // Reveals once more, so that this time the loss of focus has to do the masking. The check
    // retries to give the focus change time to be handled.
    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    child<QLineEdit>("eURL")->setFocus();
    QTRY_COMPARE(password->echoMode(), QLineEdit::Password);

    password->setFocus();
    QTest::keyClick(password, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    // Emptying the field masks it as well, even though the focus stays, so that whatever is typed
    // next starts out hidden.
    password->clear();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void TestEntry::saveChecksRunInOrderBeforeAnyConnection_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("message");
    // 31 characters is the longest password accepted; one more letter makes the 32 that are
    // refused.
    const QString ok31(31, u'a');
    QTest::newRow("all empty") << Fields{} << "Please select a Group.";
    QTest::newRow("no group") << Fields{"", "t", "l", "p"} << "Please select a Group.";
    // The fields after the missing one are empty too, so the row also proves the order: with
    // title, login and password all missing, only the title may be reported.
    QTest::newRow("no title") << Fields{"Work", "", "", ""} << "Please enter an Account Title.";
    QTest::newRow("no login") << Fields{"Work", "t", "", ""} << "Please enter a Login Name.";
    QTest::newRow("no password") << Fields{"Work", "t", "l", ""} << "Please enter Password.";
    QTest::newRow("32 characters")
        << Fields{"Work", "t", "l", ok31 + u'a'} << "Password is too long.";
    // The position counts from one: in "price€10" the euro sign has index 5 and is reported as 6.
    // It is U+20AC, beyond the Latin-1 limit of U+00FF.
    QTest::newRow("above U+00FF") << Fields{"Work", "t", "l", QStringLiteral("price€10")}
                                  << "The password cannot hold the character at position 6.\r\n"
                                     "Please use only Western European (Latin-1) characters.";
    // 31 letters and an omega make 32 characters, which breaks both rules. The character check
    // must win over the length check and name position 32.
    QTest::newRow("above U+00FF and too long")
        << Fields{"Work", "t", "l", ok31 + QStringLiteral("Ω")}
        << "The password cannot hold the character at position 32.\r\n"
           "Please use only Western European (Latin-1) characters.";
    // The other fields are valid here, so only the title, one character over its limit of 250, can
    // be the cause.
    QTest::newRow("title over 250") << Fields{"Work", QString(251, u't'), "l", "p"}
                                    << "The Account Title is too long (at most 250 characters).";
}

void TestEntry::saveChecksRunInOrderBeforeAnyConnection()
{
    QFETCH(Fields, fields);
    QFETCH(QString, message);
    logIn();
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    type(fields);

    clickSave();

    // Exactly one message is expected, so the checks have to stop at the first failure and not
    // collect them.
    QCOMPARE(m_env->messages().texts(), QStringList{message});
    // logIn() closed the connection, so finding it closed means that the refusal came from the
    // dialog alone. This has to be checked before storedItems(), which itself asks the database.
    QVERIFY(!m_env->database().sqlCon->Connected());
    QVERIFY(m_dialog->isVisible());
    // 0 is the result of a dialog that has not been finished yet.
    QCOMPARE(m_dialog->result(), 0);
    QCOMPARE(child<QLineEdit>("ePW")->text(), fields.password);
    QVERIFY(storedItems(m_env->database()).empty());
}

void TestEntry::newEntryIsSavedWith31Characters()
{
    logIn();
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    const QString password = QStringLiteral("Ab1@") + QString(26, u'x') + QStringLiteral("é");
    // 4 + 26 + 1 characters, the longest password allowed. This also guards the test text: an é
    // written as a letter plus a combining accent would make it 32.
    QCOMPARE(password.size(), 31);
    // The title is two blanks on purpose: it counts as filled in and must come back untrimmed.
    type({QStringLiteral("Personal"), QStringLiteral("  "), QStringLiteral("me"), password});
    child<QLineEdit>("eURL")->setText(QStringLiteral("www.example.com"));
    child<QCheckBox>("cbFv")->setChecked(true);

    clickSave();

    QCOMPARE(m_env->messages().texts(), QStringList());
    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    QVERIFY(!m_dialog->isVisible());
    const auto items = storedItems(m_env->database());
    QCOMPARE(items.size(), size_t(1));
    const QVariantList row = items.begin()->second;
    // The stored date is the whole second that the dialog showed, not the clock's 21:07:09.450.
    QCOMPARE(row.at(0).toDateTime().toMSecsSinceEpoch(), kNow.addMSecs(-450).toMSecsSinceEpoch());
    QCOMPARE(row.at(1).toString(), QStringLiteral("  "));
    QCOMPARE(row.at(2).toString(), QStringLiteral("me"));
    QCOMPARE(row.at(4).toString(), QStringLiteral("www.example.com"));
    QCOMPARE(row.at(5).toString(), QString());
    QCOMPARE(row.at(6).toString(), QStringLiteral("Yes"));
    // The ticked box comes back as the text "Yes", the one value that ticks it again when the row
    // is opened.
    QCOMPARE(row.at(8).toString(), QStringLiteral("101"));
    // The group name "Personal" is stored as the number 101.
    QCOMPARE(row.at(9).toString(), EncryptText(password));
}

void TestEntry::unknownGroupIsSavedAs100_data()
{
    QTest::addColumn<QString>("group");
    QTest::newRow("All") << "All";
    // Differs from "Personal" only in case, yet must give 100 and not 101: group names are matched
    // exactly.
    QTest::newRow("lower case") << "personal";
    QTest::newRow("any word") << "Family";
}

void TestEntry::unknownGroupIsSavedAs100()
{
    QFETCH(QString, group);
    logIn();
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    type({group, QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("p")});

    clickSave();

    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    // The dialog corrects its own field as well, so the text shown agrees with the number that was
    // stored.
    QCOMPARE(child<QComboBox>("ceGroup")->currentText(), QStringLiteral("All"));
    const auto items = storedItems(m_env->database());
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items.begin()->second.at(8).toString(), QStringLiteral("100"));
}

void TestEntry::editSendsTheIdentifierAndTheUnchangedDate()
{
    logIn();
    QVERIFY(m_env->database().initDSSConnection());
    // A leap day two seconds before midnight with 987 ms: a date that is rounded, cut or shifted
    // on its way through the dialog would differ visibly.
    const QDateTime date(QDate(2024, 2, 29), QTime(23, 59, 58, 987));
    int firstId = 0;
    int secondId = 0;
    {
        const auto server = m_env->database().MakeServerMethods();
        // Two rows that are alike except for their identifier. Only the second is edited, so an
        // update that hits the wrong row, or both, shows up in the first.
        for (int *id : {&firstId, &secondId})
            QVERIFY(server->piCreateNew(
                *id, m_env->database().ud.UserID, 102, QStringLiteral("old"), QStringLiteral("l"),
                EncryptText(QStringLiteral("p")), QString(), QString(), date, false));
    }
    const QVariantList before = storedItems(m_env->database()).at(secondId);

    m_dialog = makeDialog();
    // The dialog is filled from the row as it was loaded, so date, group name and password make
    // the full round trip from the server and back.
    m_dialog->InitEditEntry(secondId, before.at(0).toDateTime(), before.at(7).toString(),
                            before.at(1).toString(), before.at(2).toString(),
                            before.at(9).toString(), QString(), QString(), QStringLiteral("No"));
    m_dialog->show();
    child<QLineEdit>("eAT")->setText(QStringLiteral("new"));
    clickSave();

    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    const auto items = storedItems(m_env->database());
    QCOMPARE(items.at(secondId).at(1).toString(), QStringLiteral("new"));
    QCOMPARE(items.at(secondId).at(0).toDateTime().toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
    // The dialog was given the group's name from column 7 and has to turn it back into the number
    // 102.
    QCOMPARE(items.at(secondId).at(8).toString(), QStringLiteral("102"));
    QCOMPARE(items.at(firstId).at(1).toString(), QStringLiteral("old"));
}

void TestEntry::unchangedNoteGoesBackExactly()
{
    // Holds a CR LF, a no-break space, a lone CR and a line separator. QPlainTextEdit does not
    // hand these back unchanged: toPlainText() gives plain line feeds and an ordinary blank. The
    // note can only match if the dialog sends back the original text when nobody has edited it.
    const QString note = QStringLiteral("a\r\nb\u00A0c\rd\u2028e");
    int id = 0;
    editStoredEntryWithNote(note, &id);
    // A failed QVERIFY in the helper returns only from the helper. Without this check the test
    // would go on with a dialog that may not exist.
    if (QTest::currentTestFailed())
        return;
    // Another field is changed while the note is left alone, so the save is a real edit with an
    // untouched note.
    child<QLineEdit>("eLN")->setText(QStringLiteral("l2"));
    clickSave();

    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    QCOMPARE(storedItems(m_env->database()).at(id).at(5).toString(), note);
}

void TestEntry::editedNoteKeepsItsLineBreaks()
{
    logIn();
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    type({QStringLiteral("Work"), QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("p")});
    auto *note = child<QPlainTextEdit>("mNote");
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("one"));
    QTest::keyClick(note, Qt::Key_Return);
    // The no-break space has to survive in a typed note too, where there is no original to fall
    // back on; toPlainText() alone would turn it into a blank.
    QTest::keyClicks(note, QStringLiteral("two\u00A0three"));
    clickSave();

    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    QCOMPARE(storedItems(m_env->database()).begin()->second.at(5).toString(),
             QStringLiteral("one\ntwo\u00A0three"));
}

void TestEntry::editedNoteKeepsItsLineBreakStyle_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // The test appends "c", a line break and "d". The new break has to follow the note's own
    // style, so "a\r\nb" ends as "a\r\nbc\r\nd", with CR LF in both places.
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nbc\r\nd");
    QTest::newRow("LF") << QStringLiteral("a\nb") << QStringLiteral("a\nbc\nd");
    // With no break in the stored note there is no style to follow, and a plain line feed is
    // expected.
    QTest::newRow("one line") << QStringLiteral("ab") << QStringLiteral("abc\nd");
}

void TestEntry::editedNoteKeepsItsLineBreakStyle()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    int id = 0;
    editStoredEntryWithNote(stored, &id);
    if (QTest::currentTestFailed())
        return;

    auto *note = child<QPlainTextEdit>("mNote");
    note->setFocus();
    // Ctrl+End moves to the end of the whole note, not just of the line; otherwise the text would
    // go in at the cursor's starting place.
    QTest::keyClick(note, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(note, QStringLiteral("c"));
    QTest::keyClick(note, Qt::Key_Return);
    QTest::keyClicks(note, QStringLiteral("d"));
    clickSave();

    QCOMPARE(m_dialog->result(), TformpiEntry::kSaved);
    QCOMPARE(storedItems(m_env->database()).at(id).at(5).toString(), expected);
}

void TestEntry::refusedSaveKeepsEverythingTyped()
{
    logIn();
    m_dialog = makeDialog();
    // An entry that is gone: the server answers false.
    m_dialog->InitEditEntry(999999, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                            QStringLiteral("l"), EncryptText(QStringLiteral("p")), QString(),
                            QString(), QStringLiteral("No"));
    m_dialog->show();
    child<QLineEdit>("eURL")->setText(QStringLiteral("typed"));

    clickSave();

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Failed to save the data.")});
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), 0);
    QCOMPARE(child<QLineEdit>("eURL")->text(), QStringLiteral("typed"));
    // The field must still hold the readable password after the failed attempt, not its scrambled
    // form, or a second try would save the wrong text.
    QCOMPARE(child<QLineEdit>("ePW")->text(), QStringLiteral("p"));
}

void TestEntry::unreachableServerKeepsTheDialogOpen()
{
    logIn();
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    type({QStringLiteral("Work"), QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("p")});
    // Stopped only after the login and the typing, so that the save itself is the first thing to
    // fail. The user sees the same message as for a refused save.
    m_env->server().stop();

    clickSave();

    QCOMPARE(m_env->messages().texts(), QStringList{QStringLiteral("Failed to save the data.")});
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), 0);
    QCOMPARE(child<QLineEdit>("eAT")->text(), QStringLiteral("t"));
}

void TestEntry::cancelGivesTwoAndTheCloseBoxNeverOne()
{
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    QTest::mouseClick(child<QPushButton>("bCancel"), Qt::LeftButton);
    QCOMPARE(m_dialog->result(), TformpiEntry::kCancelled);
    QVERIFY(!m_dialog->isVisible());

    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    type({QStringLiteral("Work"), QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("p")});
    // Closing the window ends in QDialog::Rejected, which is 0 and so differs from both kCancelled
    // and an accepted dialog. It also happens without a question, although fields were filled in.
    QVERIFY(m_dialog->close());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestEntry::escapeLeavesAChangedDialogOpen()
{
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    child<QLineEdit>("eAT")->setFocus();
    // Real keystrokes are used here, so the field changes the way it does for a user before Escape
    // is pressed.
    QTest::keyClicks(child<QLineEdit>("eAT"), QStringLiteral("typed"));
    QTest::keyClick(child<QLineEdit>("eAT"), Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());

    // The counterpart: a fresh dialog in which nothing was typed must close on Escape.
    m_dialog = makeDialog();
    m_dialog->InitNewEntry();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

void TestEntry::suggestionLength_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<int>("length");
    // A null text stands for "do not write the setting at all", which suggestionLength() tells
    // apart with isNull().
    QTest::newRow("missing") << QString() << 8;
    // Values below 8 are raised to 8, be they small, zero or negative.
    QTest::newRow("5") << "5" << 8;
    QTest::newRow("0") << "0" << 8;
    QTest::newRow("negative") << "-4" << 8;
    QTest::newRow("20") << "20" << 20;
    // 2000000000 still fits in an int, so this row tests the upper limit and not a failed
    // conversion.
    QTest::newRow("huge") << "2000000000" << kMaxSuggestionLength;
}

void TestEntry::suggestionLength()
{
    QFETCH(QString, configured);
    QFETCH(int, length);
    const QString section = QLatin1StringView(Settings::kSectionUserDetails);
    const QString key = QLatin1StringView(Settings::kKeyMinPasswordLength);
    if (!configured.isNull())
        WriteConfigString(section, key, configured);
    m_dialog = makeDialog();
    // The test wrote nothing and passes an empty default, so reading "8" means that the setting
    // has been stored by the time the dialog exists.
    if (configured.isNull())
        QCOMPARE(ReadConfigString(section, key, QString()), QStringLiteral("8"));
    // Read once, when the dialog is made.
    WriteConfigString(section, key, QStringLiteral("12"));
    m_dialog->InitNewEntry();

    child<QAction>("EditButton1")->trigger();

    QCOMPARE(child<QLineEdit>("ePW")->text().size(), length);
}

void TestEntry::suggestionsAreMaskedAndIndependent()
{
    // Positions in the alphabet, picked at the edges of its ranges: 0 and 25 give A and Z, 26 and
    // 51 a and z, 52 and 61 the digits 0 and 9, and 62 to 65 the signs @ # $ *. The first eight
    // make "AZaz09@#", the other eight "$*BCDEFG".
    QList<int> draws = {0, 25, 26, 51, 52, 61, 62, 63, 64, 65, 1, 2, 3, 4, 5, 6};
    QList<int> bounds;
    // The list holds exactly the 16 numbers that two suggestions of 8 characters need; one more
    // draw would call takeFirst() on an empty list.
    SetRandomSourceForTesting([&](int bound) {
        bounds << bound;
        return draws.takeFirst();
    });
    m_dialog = makeDialog();
    m_dialog->InitEditEntry(1, kNow, QStringLiteral("Work"), QStringLiteral("t"),
                            QStringLiteral("l"), EncryptText(QStringLiteral("old")), QString(),
                            QString(), QString());

    child<QAction>("EditButton1")->trigger();
    QCOMPARE(child<QLineEdit>("ePW")->text(), QStringLiteral("AZaz09@#"));
    QCOMPARE(child<QLineEdit>("ePW")->echoMode(), QLineEdit::Password);
    child<QAction>("EditButton1")->trigger();
    // The second suggestion replaces the first completely and continues with fresh draws.
    QCOMPARE(child<QLineEdit>("ePW")->text(), QStringLiteral("$*BCDEFG"));
    // Sixteen draws, each with the bound 66, the size of the alphabet. The parentheses matter:
    // with braces the list would be just the two numbers 16 and 66.
    QCOMPARE(bounds, QList<int>(16, 66));
}

void TestEntry::suggestionsCoverTheAlphabetEvenly()
{
    constexpr int kCharacters = 100000;
    // No random source is installed by this test, so the characters come from the one used by
    // default.
    const QString drawn = SuggestedPassword(kCharacters);
    QCOMPARE(drawn.size(), kCharacters);
    std::map<QChar, int> counts;
    for (const QChar c : drawn)
        ++counts[c];
    QCOMPARE(counts.size(), size_t(66));
    // About 1515 per character, so the accepted range runs from roughly 758 to 3030. Chance alone
    // moves a count by some 39, so a fair source practically never fails, while a character drawn
    // twice as often as it should be is near the limit.
    const double expected = double(kCharacters) / 66;
    for (const auto &[c, count] : counts) {
        QVERIFY2(kSuggestionAlphabet.contains(c), qPrintable(QString(c)));
        QVERIFY2(count >= expected / 2 && count <= expected * 2, qPrintable(QString(c)));
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestEntry)
#include "test_entry.moc"
