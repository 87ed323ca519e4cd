// The logged-in view: the item list with its filter and the commands on
// entries, driven offscreen against the real server.
#include "dm_database.h"
#include "fieldlimits.h"
#include "form_kdmain.h"
#include "form_pientry.h"
#include "frametap.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "tsqlconnection.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// The account that init() creates anew on the server for each test; showLoggedIn() and login()
// sign in with the same pair.
const QString kEmail = QStringLiteral("grace@example.org");
const QString kPassword = QStringLiteral("Correct Horse 2");
// Message texts are compared whole with what the window showed, so wording, punctuation and the
// \r\n breaks must match to the character.
const QString kNotLoggedIn = QStringLiteral("Your are not logged in.\r\nLogin then try again.");
const QString kNoData = QStringLiteral("No data in the list.");
const QString kNoSelection = QStringLiteral("No data is selected.");
const QString kOffline =
    QStringLiteral("No access to the cloud.\r\nPlease try again when you are online.");
const QString kDeleteQuestion = QStringLiteral("You are about to delete selected entry!\r\nIt will "
                                               "be permanently deleted.\r\n\r\nDelete it now?");
// Clipboard format by which a KDE-aware clipboard manager learns that the content is a password.
// Passwords must carry it with the value "secret"; login names must not carry it.
const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");

// One entry for seed() to store. A test spells out just the fields it cares about: {"one"} becomes
// an entry in group 100, no favourite, without a web address, with password "pw" and login
// "login".
struct Seed
{
    // Not explicit, so that nested braces in a QList<Seed> convert by themselves. The arguments
    // are positional: a test that needs its own login must also give group, favourite, url and
    // password before it.
    Seed(QString title, int group = 100, bool favourite = false, QString url = {},
         QString password = QStringLiteral("pw"), QString login = QStringLiteral("login"))
        : title(std::move(title))
        , group(group)
        , favourite(favourite)
        , url(std::move(url))
        , password(std::move(password))
        , login(std::move(login))
    {
    }

    QString title;
    // 100 is shown as "All", 101 is the personal group and 102 the work group. Being a favourite
    // is a separate flag that goes with any of these numbers.
    int group;
    bool favourite;
    QString url;
    // Plain text; seed() encrypts it before it goes to the server.
    QString password;
    QString login;
};

// The commands on the selected row, by their top-bar buttons.
const QStringList kRowCommands = {"sbViewPW", "sbEditPW", "sbDelPW",
                                  "sbCopyLN", "sbCopyPW", "sbGoToURL"};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test, so a test starts with its own environment and account and leaves nothing for
// the next. The private helpers drive the window through its widgets, found by object name. By
// default a failed QVERIFY or QCOMPARE returns just from the function it stands in, so a failure
// in a helper does not stop the calling test.
class TestItemCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listShowsTheEntriesWithTheirCells();
    void filterByGroupFavouritesAndTitle();
    void filterSurvivesReloadLogoutAndLogin();
    void groupButtonsKeepTheWindowsSize();
    void groupMenuRefusedWhenLoggedOut();
    void everyCommandNeedsALogin();
    void rowCommandsNeedRowsAndASelection();
    void guardsOffline();
    void viewShowsTheSelectedEntry();
    void newEntryIsSavedAndListed();
    void editSavesAndKeepsTheSelection();
    void deleteAsksWithNoAsDefault();
    void deleteSendsTheRowsIdentifierAndKeepsTheFilter();
    void copyLoginPutsTheTextOnTheClipboard();
    void copyPasswordIsMarkedAndCleared();
    void copiedPasswordStaysWhenTheClipboardChanged();
    void copiedPasswordLeavesAtLogout();
    void webAddressRules();
    void failedLoadLeavesAnEmptyList();
    void replyBrokenOffLeavesAnEmptyList();
    void keyboardShortcuts();
    void gridKeysStayInTheGrid();

private:
    void showLoggedIn();
    void login();
    void seed(const QList<Seed> &entries);
    void refetch();
    void selectTitle(const QString &title);
    void doubleClickSelectedRow();
    QStringList shownTitles() const;
    void click(const char *name);
    void search(const QString &text);

    // Declared before m_window so that it is destroyed after it: the window works on the database
    // that belongs to this environment.
    std::unique_ptr<GuiTestEnvironment> m_env;
    MainWindowHarness m_window;
};

void TestItemCommands::initTestCase()
{
    RegisterIconResources();
    // The date cell is compared as "2/3/2026 4:05:06 AM", which is the US English form. Without a
    // fixed locale the result would depend on the machine's settings.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

// The order matters: the server must run before an account can be created on it, and the harness
// needs the new environment's database before a test shows the window.
void TestItemCommands::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    // The clipboard belongs to the application and outlives a test. Tests that expect it to be
    // empty would otherwise find the text of an earlier one.
    QGuiApplication::clipboard()->clear();
}

// Takes the window down before the environment whose database it uses. Qt Test calls this after a
// failed test too.
void TestItemCommands::cleanup()
{
    m_window.reset();
    m_env.reset();
}

// For the start of a test: shows the window and signs in. To sign in again in a window that is
// already open, use login().
void TestItemCommands::showLoggedIn()
{
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
}

// Signs in again after a logout within the same test. It checks both the state kept in the
// database object and the panel the user sees, since one could change without the other.
void TestItemCommands::login()
{
    m_window.login(kEmail, kPassword);
    QVERIFY(m_env->database().ud.LoggedIn);
    QVERIFY(m_window.child<QWidget>("pMain")->isVisible());
}

// Stores entries through the server methods, past the window, as if they had been added elsewhere.
// It needs a signed-in user, because the entries go under ud.UserID, and the list does not show
// them until refetch().
void TestItemCommands::seed(const QList<Seed> &entries)
{
    QVERIFY(m_env->database().initDSSConnection());
    const auto server = m_env->database().MakeServerMethods();
    // Month, day, hour, minute and second are all different, so a swapped pair would show up in
    // the date cell.
    const QDateTime date(QDate(2026, 2, 3), QTime(4, 5, 6));
    for (const Seed &entry : entries) {
        int itemId = 0;
        QVERIFY(server->piCreateNew(itemId, m_env->database().ud.UserID, entry.group, entry.title,
                                    entry.login, EncryptText(entry.password), entry.url,
                                    QStringLiteral("note of ") + entry.title, date,
                                    entry.favourite));
    }
}

// Loads the list again with the button a user would press. Tests read the list on the next line,
// so they rely on the load being finished when the click returns.
void TestItemCommands::refetch()
{
    click("sbRefetch");
}

// Reads the model behind the grid, so rows hidden by the filter are missing. The result is sorted
// here without regard to case and does not depend on the grid's sorting; expected lists must be
// written in that order, for instance "Bank account" before "BANKING", as a space sorts before
// "i".
QStringList TestItemCommands::shownTitles() const
{
    QStringList titles;
    const QAbstractItemModel *model = m_window.child<QTableView>("gPL")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        titles << model->index(row, 1).data().toString();
    titles.sort(Qt::CaseInsensitive);
    return titles;
}

void TestItemCommands::selectTitle(const QString &title)
{
    auto *grid = m_window.child<QTableView>("gPL");
    // Looks down the title column for one hit. MatchFixedString compares the whole title but
    // ignores case by itself, hence the added case flag: "first" does not find "first login" or
    // "First".
    const QModelIndexList found =
        grid->model()->match(grid->model()->index(0, 1), Qt::DisplayRole, title, 1,
                             Qt::MatchFixedString | Qt::MatchCaseSensitive);
    QVERIFY2(!found.isEmpty(), qPrintable(title));
    // doubleClickSelectedRow() clicks at the row's place on the screen, so the row has to be in
    // view.
    grid->scrollTo(found.first());
    // Through the selection model: a click here and a double click right
    // after would make one triple click.
    grid->selectionModel()->setCurrentIndex(found.first(), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    grid->setFocus();
    // Confirms that the former selection is gone and the full row counts as selected;
    // selectedRows() leaves out rows with just some cells selected.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
}

// Needs a selected row, so call selectTitle() first: first() on an empty list is not allowed. The
// point is the middle of the title cell in viewport coordinates, which is why the events go to the
// viewport and not to the grid.
void TestItemCommands::doubleClickSelectedRow()
{
    auto *grid = m_window.child<QTableView>("gPL");
    const QPoint cell = grid->visualRect(grid->selectionModel()->selectedRows(1).first()).center();
    // A real double click: press and release, then the second press.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
}

// Sends a mouse click instead of triggering the action, so the button itself and its connection
// are tested too. A disabled button would not react.
void TestItemCommands::click(const char *name)
{
    QTest::mouseClick(m_window.child<QToolButton>(name), Qt::LeftButton);
}

// Types key by key, so the filter also runs for the shorter texts on the way. With an empty string
// nothing is typed after the clear, which is how tests remove the title filter.
void TestItemCommands::search(const QString &text)
{
    auto *field = m_window.child<QLineEdit>("eSearch");
    field->clear();
    QTest::keyClicks(field, text);
}

void TestItemCommands::listShowsTheEntriesWithTheirCells()
{
    showLoggedIn();
    // A single entry makes row 0 certain to be this one, so the cells can be checked by position.
    seed({{QStringLiteral("No group"), 100, true, QStringLiteral("https://a.example"),
           QStringLiteral("s3cret")}});
    refetch();

    auto *grid = m_window.child<QTableView>("gPL");
    const QAbstractItemModel *model = grid->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->columnCount(), 11);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("2/3/2026 4:05:06 AM"));
    QCOMPARE(model->index(0, 6).data().toString(), QStringLiteral("Yes"));
    QCOMPARE(model->index(0, 7).data().toString(), QStringLiteral("All"));
    QCOMPARE(model->index(0, 8).data().toString(), QStringLiteral("100"));
    // The model holds the password as it was stored, encrypted, and the column is hidden. The
    // comparison relies on EncryptText() giving the same result twice for the same text.
    QCOMPARE(model->index(0, 9).data().toString(), EncryptText(QStringLiteral("s3cret")));
    QVERIFY(grid->isColumnHidden(9));
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(), QStringLiteral("Showing all items"));
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestItemCommands::filterByGroupFavouritesAndTitle()
{
    showLoggedIn();
    // The titles differ in case, in where "bank" stands and in one special character, and
    // favourites are spread over the groups 100, 101 and 102, so each filter below gives a
    // different set.
    seed({{QStringLiteral("Bank account"), 101, true},
          {QStringLiteral("BANKING"), 102},
          {QStringLiteral("My bank"), 100, true},
          {QStringLiteral("mail box"), 102},
          {QStringLiteral("Mail old"), 102, true},
          {QStringLiteral("a?b"), 101},
          {QStringLiteral("a/b"), 100}});
    refetch();
    const QStringList all = {"a/b",      "a?b",      "Bank account", "BANKING",
                             "mail box", "Mail old", "My bank"};
    QCOMPARE(shownTitles(), all);

    // The text must stand at the start of the title, in any case: "BANKING" is found, "My bank" is
    // not.
    search(QStringLiteral("bank"));
    QCOMPARE(shownTitles(), (QStringList{"Bank account", "BANKING"}));
    // A leading * lets anything come before the text, which adds "My bank". The end stays open as
    // before, since "Bank account" still matches.
    search(QStringLiteral("*bank"));
    QCOMPARE(shownTitles(), (QStringList{"Bank account", "BANKING", "My bank"}));
    // A question mark is an ordinary character and not a placeholder. As a placeholder it would
    // match all seven titles; instead none starts with it, and "a?" finds "a?b" but not "a/b".
    search(QStringLiteral("?"));
    QCOMPARE(shownTitles(), QStringList());
    search(QStringLiteral("a?"));
    QCOMPARE(shownTitles(), QStringList{"a?b"});

    search(QString());
    click("sbGrpPersonal");
    QCOMPARE(shownTitles(), (QStringList{"a?b", "Bank account"}));
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(),
             QStringLiteral("Showing items from personal group."));
    click("sbGrpWork");
    QCOMPARE(shownTitles(), (QStringList{"BANKING", "mail box", "Mail old"}));
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(),
             QStringLiteral("Showing items from work group."));
    // Group and title apply together: of the three work entries, "BANKING" drops out.
    search(QStringLiteral("mail"));
    QCOMPARE(shownTitles(), (QStringList{"mail box", "Mail old"}));
    // Switching from the menu must also press the matching button and keep the typed text. "mail
    // box" is no favourite, so "Mail old" is left alone.
    m_window.child<QAction>("mGrpFav")->trigger();
    QVERIFY(m_window.child<QToolButton>("sbGrpFav")->isChecked());
    QCOMPARE(shownTitles(), QStringList{"Mail old"});
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(),
             QStringLiteral("Showing items from favourites group."));
    search(QString());
    // Favourites cut across the groups: these three are from 101, 102 and 100.
    QCOMPARE(shownTitles(), (QStringList{"Bank account", "Mail old", "My bank"}));
    m_window.child<QAction>("mGrpAll")->trigger();
    QCOMPARE(shownTitles(), all);
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(), QStringLiteral("Showing all items"));
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestItemCommands::filterSurvivesReloadLogoutAndLogin()
{
    showLoggedIn();
    seed({{QStringLiteral("mail work"), 102},
          {QStringLiteral("mail home"), 101},
          {QStringLiteral("other work"), 102}});
    refetch();
    click("sbGrpWork");
    search(QStringLiteral("MAIL"));
    QCOMPARE(shownTitles(), QStringList{"mail work"});

    // The new entry fits the filter, so it shows that a reload brings in new rows while the group
    // and the text still apply.
    seed({{QStringLiteral("mail new"), 102}});
    refetch();
    QCOMPARE(shownTitles(), (QStringList{"mail new", "mail work"}));

    // Logging out must empty the rows at once, but the search text and the pressed group button
    // stay for the next login.
    m_window.child<QAction>("miLogout")->trigger();
    QCOMPARE(m_window.child<QTableView>("gPL")->model()->rowCount(), 0);
    QCOMPARE(m_window.child<QLineEdit>("eSearch")->text(), QStringLiteral("MAIL"));
    QVERIFY(m_window.child<QToolButton>("sbGrpWork")->isChecked());

    login();
    // The freshly loaded list is filtered straight away: "mail home" and "other work" stay hidden
    // without another click or key.
    QCOMPARE(shownTitles(), (QStringList{"mail new", "mail work"}));
    QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(),
             QStringLiteral("Showing items from work group."));
}

void TestItemCommands::groupButtonsKeepTheWindowsSize()
{
    showLoggedIn();
    const QSize size = m_window->size();
    // Taken before the first switch. The status texts differ in length, and a longer one must not
    // push up the minimum width and so stretch the window.
    const int minimumWidth = m_window->minimumSizeHint().width();
    auto *status = m_window.child<QLabel>("lblGrpStatus");
    const QList<std::pair<const char *, QString>> groups = {
        {"sbGrpFav", QStringLiteral("Showing items from favourites group.")},
        {"sbGrpPersonal", QStringLiteral("Showing items from personal group.")},
        {"sbGrpWork", QStringLiteral("Showing items from work group.")},
        {"sbGrpAll", QStringLiteral("Showing all items")},
    };
    for (const auto &[button, text] : groups) {
        click(button);
        QCOMPARE(status->text(), text);
        // Layout changes are posted as events. Without handling them here the checks would measure
        // the sizes from before the new text.
        QCoreApplication::processEvents();
        QCOMPARE(m_window->minimumSizeHint().width(), minimumWidth);
        QCOMPARE(m_window->size(), size);
        QVERIFY2(status->width() <= m_window->width(), button);
    }
}

void TestItemCommands::groupMenuRefusedWhenLoggedOut()
{
    // The window is shown without a login, so the group commands can be reached by their actions
    // while there is no list to filter.
    m_window.show();
    for (const char *item : {"mGrpFav", "mGrpPersonal", "mGrpWork", "mGrpAll"}) {
        m_env->messages().clear();
        m_window.child<QAction>(item)->trigger();
        QCOMPARE(m_env->messages().texts(), QStringList{kNotLoggedIn});
        // A refused choice must leave no trace: the button for all items stays pressed and the
        // status text stays the same, whichever item was triggered.
        QVERIFY(m_window.child<QToolButton>("sbGrpAll")->isChecked());
        QCOMPARE(m_window.child<QLabel>("lblGrpStatus")->text(),
                 QStringLiteral("Showing all items"));
    }
}

void TestItemCommands::everyCommandNeedsALogin()
{
    m_window.show();
    // Waits until the window knows it is online, so that the refusal below can come from the
    // missing login and not from a missing connection.
    QVERIFY(m_window.waitOnline());
    for (const char *item :
         {"MenuItem10", "mNewPE", "mEditPE", "mDelPE", "mCopyLN", "mCopyPW", "mGotoURL"}) {
        m_env->messages().clear();
        m_window.child<QAction>(item)->trigger();
        QCOMPARE(m_env->messages().texts(), QStringList{kNotLoggedIn});
    }
    // init() emptied the clipboard, so any text here would come from one of the copy commands.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QVERIFY(m_env->openedUrls().isEmpty());
}

void TestItemCommands::rowCommandsNeedRowsAndASelection()
{
    showLoggedIn();
    // The account is new and has no entries. Each command must report exactly one message, and the
    // empty list is reported ahead of the missing selection.
    for (const QString &button : kRowCommands) {
        m_env->messages().clear();
        click(qPrintable(button));
        QCOMPARE(m_env->messages().texts(), QStringList{kNoData});
    }

    seed({{QStringLiteral("one")}, {QStringLiteral("two")}});
    refetch();
    // Loading the list selects no row, so now the complaint is about the selection.
    for (const QString &button : kRowCommands) {
        m_env->messages().clear();
        click(qPrintable(button));
        QCOMPARE(m_env->messages().texts(), QStringList{kNoSelection});
    }

    // Rows hidden by the filter do not count: the list is empty as far as the commands go.
    selectTitle(QStringLiteral("one"));
    // The row was selected when the filter hid it. The commands must not act on an entry the user
    // no longer sees.
    search(QStringLiteral("zzz"));
    for (const QString &button : kRowCommands) {
        m_env->messages().clear();
        click(qPrintable(button));
        QCOMPARE(m_env->messages().texts(), QStringList{kNoData});
    }

    // New needs no row: it opens the dialog, and Cancel leaves the list as it was.
    m_env->messages().clear();
    // Set up before the click: the dialog is modal, so click() comes back after it has been
    // closed, and the handler has to close it.
    m_window.onModalDialog<TformpiEntry>([](TformpiEntry &dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Create New Password Entry"));
        QTest::mouseClick(dialog.findChild<QPushButton *>("bCancel"), Qt::LeftButton);
    });
    click("sbNewPW");
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestItemCommands::guardsOffline()
{
    showLoggedIn();
    seed({{QStringLiteral("entry"), 100, false, QString(), QStringLiteral("pw"),
           QStringLiteral("me")}});
    refetch();
    selectTitle(QStringLiteral("entry"));
    m_env->server().stop();
    // The window notices the loss after a delay. Without this wait the commands could still take
    // themselves to be online and try the stopped server instead of showing the offline message.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsOnline(), 15000);

    for (const char *button : {"sbNewPW", "sbEditPW", "sbDelPW"}) {
        m_env->messages().clear();
        click(button);
        QCOMPARE(m_env->messages().texts(), QStringList{kOffline});
    }
    // Viewing and copying work offline; a double click views.
    m_env->messages().clear();
    click("sbCopyLN");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("me"));
    // Filled by the handler and checked after the dialog is gone. If no dialog opened it would
    // stay empty and the comparison would fail.
    QString caption;
    m_window.onModalDialog<TformpiEntry>([&caption](TformpiEntry &dialog) {
        caption = dialog.windowTitle();
        dialog.close();
    });
    // The same double click opens the edit dialog when online, as editSavesAndKeepsTheSelection()
    // shows.
    doubleClickSelectedRow();
    QCOMPARE(caption, QStringLiteral("Viewing Password Entry"));
    QVERIFY(m_env->messages().texts().isEmpty());

    // With an empty list the list guard comes first; new still says it is offline.
    search(QStringLiteral("zzz"));
    for (const char *button : {"sbEditPW", "sbDelPW"}) {
        m_env->messages().clear();
        click(button);
        QCOMPARE(m_env->messages().texts(), QStringList{kNoData});
    }
}

void TestItemCommands::viewShowsTheSelectedEntry()
{
    showLoggedIn();
    seed({{QStringLiteral("first"), 101, true, QStringLiteral("https://f.example"),
           QStringLiteral("pässword"), QStringLiteral("first login")},
          {QStringLiteral("second"), 102}});
    refetch();
    // Puts "second" in row 0 and "first" in row 1. A command that mixed up the row on screen with
    // the row in the loaded data could then show the wrong entry.
    m_window.child<QTableView>("gPL")->sortByColumn(1, Qt::DescendingOrder);
    selectTitle(QStringLiteral("first"));

    // Collected inside the handler because the dialog's fields are read while it is open. The
    // password's "ä" also checks that encrypting and decrypting keep characters beyond ASCII.
    QStringList shown;
    m_window.onModalDialog<TformpiEntry>([&shown](TformpiEntry &dialog) {
        shown << dialog.windowTitle() << dialog.findChild<QLineEdit *>("eAT")->text()
              << dialog.findChild<QLineEdit *>("eLN")->text()
              << dialog.findChild<QLineEdit *>("ePW")->text()
              << dialog.findChild<QComboBox *>("ceGroup")->currentText()
              << dialog.findChild<QLineEdit *>("eURL")->text();
        QVERIFY(dialog.findChild<QCheckBox *>("cbFv")->isChecked());
        QTest::mouseClick(dialog.findChild<QPushButton *>("bCancel"), Qt::LeftButton);
    });
    m_window.child<QAction>("MenuItem10")->trigger();

    QCOMPARE(shown, (QStringList{"Viewing Password Entry", "first", "first login", "pässword",
                                 "Personal", "https://f.example"}));
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestItemCommands::newEntryIsSavedAndListed()
{
    showLoggedIn();
    // With the work filter on, the new entry must be saved in the work group to appear at all.
    click("sbGrpWork");
    m_window.onModalDialog<TformpiEntry>([](TformpiEntry &dialog) {
        dialog.findChild<QComboBox *>("ceGroup")->setEditText(QStringLiteral("Work"));
        dialog.findChild<QLineEdit *>("eAT")->setText(QStringLiteral("created"));
        dialog.findChild<QLineEdit *>("eLN")->setText(QStringLiteral("me"));
        dialog.findChild<QLineEdit *>("ePW")->setText(QStringLiteral("pw"));
        QTest::mouseClick(dialog.findChild<QPushButton *>("bSave"), Qt::LeftButton);
    });
    click("sbNewPW");

    QVERIFY(m_env->messages().texts().isEmpty());
    // No refetch() here: the window has to load the list itself after a save.
    QCOMPARE(shownTitles(), QStringList{"created"});
    QVERIFY(m_window.child<QToolButton>("sbGrpWork")->isChecked());
}

void TestItemCommands::editSavesAndKeepsTheSelection()
{
    showLoggedIn();
    // The middle one of three is edited, so a selection that fell back to the first or the last
    // row would be noticed.
    seed({{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    refetch();
    selectTitle(QStringLiteral("b"));

    m_window.onModalDialog<TformpiEntry>([](TformpiEntry &dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Password Entry"));
        dialog.findChild<QLineEdit *>("eAT")->setText(QStringLiteral("b edited"));
        QTest::mouseClick(dialog.findChild<QPushButton *>("bSave"), Qt::LeftButton);
    });
    doubleClickSelectedRow();

    QCOMPARE(m_env->messages().texts(), QStringList());
    QCOMPARE(shownTitles(), (QStringList{"a", "b edited", "c"}));
    const QModelIndexList selected =
        m_window.child<QTableView>("gPL")->selectionModel()->selectedRows(1);
    QCOMPARE(selected.size(), 1);
    // The selection follows the entry through the reload although its title, the text it was
    // picked by, has changed.
    QCOMPARE(selected.first().data().toString(), QStringLiteral("b edited"));

    // Cancel reloads nothing: an entry added elsewhere stays unseen.
    seed({{QStringLiteral("d")}});
    m_window.onModalDialog<TformpiEntry>([](TformpiEntry &dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton *>("bCancel"), Qt::LeftButton);
    });
    click("sbEditPW");
    QCOMPARE(shownTitles(), (QStringList{"a", "b edited", "c"}));
}

void TestItemCommands::deleteAsksWithNoAsDefault()
{
    showLoggedIn();
    seed({{QStringLiteral("keep")}});
    refetch();
    selectTitle(QStringLiteral("keep"));
    // Scripts the answer No for the question that the delete command will ask.
    m_env->messages().setNextAnswers({false});

    click("sbDelPW");

    QCOMPARE(m_env->messages().texts(), QStringList{kDeleteQuestion});
    const ScriptedMessages::Shown question = m_env->messages().shown().first();
    QVERIFY(question.question);
    QCOMPARE(question.kind, MessageKind::Warning);
    QCOMPARE(question.defaultAnswer, DefaultAnswer::No);
    // Loads again because the list alone would not tell whether the entry is still on the server.
    refetch();
    QCOMPARE(shownTitles(), QStringList{"keep"});
}

void TestItemCommands::deleteSendsTheRowsIdentifierAndKeepsTheFilter()
{
    showLoggedIn();
    seed({{QStringLiteral("work one"), 102},
          {QStringLiteral("work two"), 102},
          {QStringLiteral("personal"), 101}});
    refetch();
    click("sbGrpWork");
    // The filter hides "personal" and the descending order puts "work two" above "work one", so a
    // delete that used the row number on screen could hit another entry.
    m_window.child<QTableView>("gPL")->sortByColumn(1, Qt::DescendingOrder);
    selectTitle(QStringLiteral("work one"));
    m_env->messages().setNextAnswers({true});

    click("sbDelPW");

    QCOMPARE(m_env->messages().texts(), QStringList{kDeleteQuestion});
    QCOMPARE(shownTitles(), QStringList{"work two"});
    QVERIFY(m_window.child<QToolButton>("sbGrpWork")->isChecked());
    // Lifts the filter to see that the hidden entry was not the one deleted.
    m_window.child<QAction>("mGrpAll")->trigger();
    QCOMPARE(shownTitles(), (QStringList{"personal", "work two"}));
}

void TestItemCommands::copyLoginPutsTheTextOnTheClipboard()
{
    showLoggedIn();
    // The accent and the trailing space must reach the clipboard untouched, so nothing may trim or
    // convert the login.
    seed({{QStringLiteral("entry"), 100, false, QString(), QStringLiteral("pw"),
           QStringLiteral("Mé Login ")}});
    refetch();
    selectTitle(QStringLiteral("entry"));

    click("sbCopyLN");

    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(copied->text(), QStringLiteral("Mé Login "));
    QVERIFY(!copied->hasFormat(kSecretHint));
    // The text must not pass through this hidden field on its way to the clipboard.
    QCOMPARE(m_window.child<QLineEdit>("eClipBoard")->text(), QString());
    QVERIFY(!m_window.child<QLineEdit>("eClipBoard")->isVisible());
    // A login name is not secret, so no clearing is scheduled for it.
    QVERIFY(!m_window->findChild<QTimer *>("clipboardClearTimer")->isActive());
}

void TestItemCommands::copyPasswordIsMarkedAndCleared()
{
    // One second keeps the test short. The value is stored before the window is shown.
    WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                      QLatin1StringView(Settings::kKeyClipboardClearSeconds), QStringLiteral("1"));
    showLoggedIn();
    seed({{QStringLiteral("entry"), 100, false, QString(), QStringLiteral("Pässw0rd!")}});
    refetch();
    selectTitle(QStringLiteral("entry"));

    m_window.child<QAction>("mCopyPW")->trigger();

    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(copied->text(), QStringLiteral("Pässw0rd!"));
    QCOMPARE(copied->data(kSecretHint), QByteArray("secret"));
    QCOMPARE(m_window.child<QLineEdit>("eClipBoard")->text(), QString());
    // The wait is much longer than the one second set above, so a slow machine does not fail the
    // test; it ends as soon as the clipboard is empty.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString(), 5000);

    // 0 keeps it.
    WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                      QLatin1StringView(Settings::kKeyClipboardClearSeconds), QStringLiteral("0"));
    // The window is still open and took the new value, so the setting is not fixed at login. With
    // 0 no timer runs and the password stays.
    m_window.child<QAction>("mCopyPW")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Pässw0rd!"));
    QVERIFY(!m_window->findChild<QTimer *>("clipboardClearTimer")->isActive());
}

void TestItemCommands::copiedPasswordStaysWhenTheClipboardChanged()
{
    WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                      QLatin1StringView(Settings::kKeyClipboardClearSeconds), QStringLiteral("1"));
    showLoggedIn();
    seed({{QStringLiteral("entry")}});
    refetch();
    selectTitle(QStringLiteral("entry"));
    click("sbCopyPW");
    auto *timer = m_window->findChild<QTimer *>("clipboardClearTimer");
    // Proves that clearing was pending; otherwise the text below would survive for the wrong
    // reason.
    QVERIFY(timer->isActive());

    // Replaces the password before the second is over, as a user copying something else would.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied by the user since"));

    // The timer may run out or be stopped early. Either way the user's own text must still be
    // there afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 5000);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied by the user since"));
}

void TestItemCommands::copiedPasswordLeavesAtLogout()
{
    showLoggedIn();
    seed({{QStringLiteral("entry")}});
    refetch();
    selectTitle(QStringLiteral("entry"));
    click("sbCopyPW");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pw"));

    // Logging out clears the password right away; the check follows without waiting for the timer.
    m_window.child<QAction>("miLogout")->trigger();

    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

void TestItemCommands::webAddressRules()
{
    struct Case
    {
        QString url;
        // Holds the address as it must be handed over, with scheme and host in lower case.
        QString opened; // empty: refused with the message below
        QString message;
    };
    const QList<Case> cases = {
        {"http://example.com/a?b=1", "http://example.com/a?b=1", {}},
        {"HTTPS://Example.com/x", "https://example.com/x", {}},
        {"www.example.com", "http://www.example.com", {}},
        {"WWW.Example.com/p", "http://www.example.com/p", {}},
        {"ftp://example.com", {}, "Not a valid URL."},
        {"example.com", {}, "Not a valid URL."},
        {"htt", {}, "Not a valid URL."},
        {"http//x", {}, "Not a valid URL."},
        {"httpfoo", {}, "Not a valid URL."},
        {"https:relative", {}, "Not a valid URL."},
        {"", {}, "No URL found."},
    };
    showLoggedIn();
    QList<Seed> entries;
    // Titles come from the index, "site 00" to "site 10", because the addresses include an empty
    // one and would not serve as titles. The loop below builds the same titles to find the rows
    // again.
    for (qsizetype i = 0; i < cases.size(); ++i)
        entries.append(
            {QStringLiteral("site %1").arg(i, 2, 10, QLatin1Char('0')), 100, false, cases[i].url});
    seed(entries);
    refetch();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &expected = cases[i];
        m_env->messages().clear();
        // The environment keeps adding to this list during the test, so a new address is
        // recognised by the count going up by one.
        const qsizetype openedBefore = m_env->openedUrls().size();
        selectTitle(QStringLiteral("site %1").arg(i, 2, 10, QLatin1Char('0')));
        click("sbGoToURL");
        if (expected.opened.isEmpty()) {
            QVERIFY2(m_env->openedUrls().size() == openedBefore, qPrintable(expected.url));
            QCOMPARE(m_env->messages().texts(), QStringList{expected.message});
        } else {
            QVERIFY2(m_env->messages().texts().isEmpty(), qPrintable(expected.url));
            QCOMPARE(m_env->openedUrls().size(), openedBefore + 1);
            QCOMPARE(m_env->openedUrls().last(), expected.opened);
        }
    }
}

void TestItemCommands::failedLoadLeavesAnEmptyList()
{
    showLoggedIn();
    seed({{QStringLiteral("entry")}});
    refetch();
    QCOMPARE(shownTitles(), QStringList{"entry"});
    m_env->server().stop();
    // The monitor may have noticed already: then the load asks first.
    m_env->messages().setNextAnswers({true});

    // There is no wait for the offline state here, unlike in guardsOffline(): the load has to cope
    // with the stopped server whether or not the window knows of it yet.
    refetch();

    QCOMPARE(m_window.child<QTableView>("gPL")->model()->rowCount(), 0);
    // The last message, because a question may have come before it.
    const ScriptedMessages::Shown report = m_env->messages().shown().last();
    QCOMPARE(report.kind, MessageKind::Error);
    QVERIFY(!report.text.isEmpty());
    m_env->messages().clear();
    // Viewing works offline, so this message shows that the old rows are really gone for the
    // commands as well.
    click("sbViewPW");
    QCOMPARE(m_env->messages().texts(), QStringList{kNoData});
}

void TestItemCommands::replyBrokenOffLeavesAnEmptyList()
{
    showLoggedIn();
    // Notes as long as they may be, so that the list comes in several parts.
    constexpr int kEntries = 200;
    QVERIFY(m_env->database().initDSSConnection());
    {
        const auto server = m_env->database().MakeServerMethods();
        for (int i = 0; i < kEntries; ++i) {
            int itemId = 0;
            QVERIFY(server->piCreateNew(
                itemId, m_env->database().ud.UserID, 101, QStringLiteral("entry %1").arg(i),
                QStringLiteral("login"), EncryptText(QStringLiteral("pw")), QString(),
                QString(FieldLimits::kNote, u'n'), QDateTime::currentDateTime(), false));
        }
    }
    refetch();
    // The full list arrives over the normal connection first, so the failure below can be put down
    // to the tap.
    QCOMPARE(m_window.child<QTableView>("gPL")->model()->rowCount(), kEntries);

    // The list's connection passes through a tap that drops it after about
    // half of the list's two megabytes.
    FrameTap tap(m_env->server().host(), m_env->server().port());
    TSQLConnection &connection = *m_env->database().sqlCon;
    // The expected message names the tap's port and not the server's, which proves that the load
    // went through the tap.
    const QString peer = QStringLiteral("%1:%2").arg(m_env->server().host()).arg(tap.port());
    connection.SetParam(QLatin1StringView(DBXParams::kPort), QString::number(tap.port()));
    // 1,200,000 bytes let the first parts of the list through and cut the rest.
    tap.breakRepliesAfter(1200 * 1000);
    m_env->messages().clear();

    refetch();

    // Rows that arrived before the break must not stay, or a part of the list would look like the
    // whole.
    QCOMPARE(m_window.child<QTableView>("gPL")->model()->rowCount(), 0);
    QCOMPARE(m_env->messages().texts(),
             QStringList{QStringLiteral("Connection to %1 was closed by the server").arg(peer)});
    QCOMPARE(m_env->messages().shown().last().kind, MessageKind::Error);
}

void TestItemCommands::keyboardShortcuts()
{
    showLoggedIn();
    seed({{QStringLiteral("alpha")}, {QStringLiteral("beta")}});
    refetch();
    // Shortcuts work in the active window, so the window must be active before a key is sent. The
    // same is done again after each dialog below, as the dialog took the activation.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *grid = m_window.child<QTableView>("gPL");
    auto *searchField = m_window.child<QLineEdit>("eSearch");

    // Shown in the menus.
    QCOMPARE(m_window.child<QAction>("mNewPE")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QCOMPARE(m_window.child<QAction>("mEditPE")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+E")));
    QCOMPARE(m_window.child<QAction>("mDelPE")->shortcut(), QKeySequence(QStringLiteral("Del")));
    QCOMPARE(m_window.child<QAction>("mCopyLN")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+B")));
    QCOMPARE(m_window.child<QAction>("mCopyPW")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(m_window.child<QAction>("mGotoURL")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+U")));

    // Ctrl+F goes to the search field, Escape empties it and the list shows everything again.
    grid->setFocus();
    // Sent to the grid on purpose: the shortcut has to work while the focus is somewhere else than
    // in the search field.
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(searchField->hasFocus());
    QTest::keyClicks(searchField, QStringLiteral("al"));
    QCOMPARE(shownTitles(), QStringList{"alpha"});
    QTest::keyClick(searchField, Qt::Key_Escape);
    QCOMPARE(searchField->text(), QString());
    QCOMPARE(shownTitles(), (QStringList{"alpha", "beta"}));

    // F5 fetches again.
    seed({{QStringLiteral("gamma")}});
    // The key must do the same as the reload button, with the new row there when the key click
    // returns.
    QTest::keyClick(grid, Qt::Key_F5);
    QCOMPARE(shownTitles(), (QStringList{"alpha", "beta", "gamma"}));

    // Enter in the grid edits the selected entry, Ctrl+N makes a new one.
    selectTitle(QStringLiteral("beta"));
    QString caption;
    m_window.onModalDialog<TformpiEntry>([&caption](TformpiEntry &dialog) {
        caption = dialog.windowTitle();
        dialog.close();
    });
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(caption, QStringLiteral("Edit Password Entry"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window.onModalDialog<TformpiEntry>([&caption](TformpiEntry &dialog) {
        caption = dialog.windowTitle();
        dialog.close();
    });
    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(caption, QStringLiteral("Create New Password Entry"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // Ctrl+B and Ctrl+C copy, Delete asks.
    QTest::keyClick(grid, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("login"));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pw"));
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(kSecretHint));
    m_env->messages().clear();
    // The answer is No, so the entry stays; what counts is that the key reached the delete
    // command.
    m_env->messages().setNextAnswers({false});
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(m_env->messages().texts(), QStringList{kDeleteQuestion});
}

void TestItemCommands::gridKeysStayInTheGrid()
{
    showLoggedIn();
    seed({{QStringLiteral("alpha")}});
    refetch();
    selectTitle(QStringLiteral("alpha"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *searchField = m_window.child<QLineEdit>("eSearch");
    searchField->setFocus();
    // "alp" still matches "alpha", so the selected row stays in the list and a key that slipped
    // through to the grid commands would have an entry to act on.
    QTest::keyClicks(searchField, QStringLiteral("alp"));
    m_env->messages().clear();

    // In the search field Delete, Ctrl+C and Enter are the field's own.
    searchField->setCursorPosition(0);
    // Removes the "a" after the cursor and leaves "lp". As a grid command it would have asked
    // about deleting the entry.
    QTest::keyClick(searchField, Qt::Key_Delete);
    QTest::keyClick(searchField, Qt::Key_Return);
    searchField->selectAll();
    // Copies the selected "lp". Had the copy command taken the key, the clipboard would hold the
    // password "pw".
    QTest::keyClick(searchField, Qt::Key_C, Qt::ControlModifier);

    QCOMPARE(searchField->text(), QStringLiteral("lp"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("lp"));
    QVERIFY(m_env->messages().texts().isEmpty());

    // In the login view the keys of the logged-in view do nothing.
    m_window.child<QAction>("miLogout")->trigger();
    m_env->messages().clear();
    auto *emailField = m_window.child<QLineEdit>("eLoginEmail");
    emailField->setFocus();
    QTest::keyClick(emailField, Qt::Key_F5);
    QTest::keyClick(emailField, Qt::Key_Escape);
    QTest::keyClick(emailField, Qt::Key_Delete);
    QVERIFY(m_env->messages().texts().isEmpty());
    // Escape in the login view must not empty the search field of the hidden view, as the text has
    // to last until the next login.
    QCOMPARE(searchField->text(), QStringLiteral("lp"));
}

// Creates the application object and runs the slots. The moc file has to be included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestItemCommands)
#include "test_mainwindow_items.moc"
