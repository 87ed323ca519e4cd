// The whole product as a person uses it: the built client and server run for
// real on an X server (Xvfb); the test moves the mouse and types through the
// X server (xdotool), reads what the window shows through the client's test
// probe and checks screenshots taken from the X server against the window's
// own drawing. The steps run in order; each builds on the one before.
#include "clientundertest.h"
#include "screenshotcheck.h"
#include "testserver.h"
#include "virtualdisplay.h"
#include "xinput.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

namespace {

constexpr int kScreenWidth = 1400;
constexpr int kScreenHeight = 1000;
// Default limit for a single wait, not for a whole step.
constexpr int kWaitMs = 15000;
// The monitor probes every 5 s; the first result may take one round.
constexpr int kOnlineWaitMs = 20000;

// Class names as the probe reports them; ProbeState::window finds a window by these.
const QString kMainWindow = QStringLiteral("TFormKDMain");
const QString kCreateAccount = QStringLiteral("TformCreateNewAccount");
const QString kVerifyAccount = QStringLiteral("TformVerifyAcc");
const QString kEntryDialog = QStringLiteral("TformpiEntry");
const QString kChangePassword = QStringLiteral("TformChangePW");

const QString kEmail = QStringLiteral("ada.e2e@example.org");
// The account is created with the first password and moved to the second in changePassword.
// logOutAndInAgain then needs the two to differ, as it expects the first to be refused.
const QString kFirstPassword = QStringLiteral("first-Secret1");
const QString kSecondPassword = QStringLiteral("second-Secret2");

// What is typed into the entry dialog for one password entry, one member for each text field.
struct Entry
{
    QString group;
    QString title;
    QString login;
    QString password;
    QString url;
};

// Later steps depend on these values: the first entry becomes the favourite, one entry is in the
// Work group, one title ends in "card", and the password of "Build server" is 11 characters long.
// Titles must differ, since rows are found by them.
const QList<Entry> kEntries = {
    {"Personal", "Home mail", "ada", "mail-Pass1", "https://mail.example.org"},
    {"Work", "Build server", "ada.l", "build-Pass2", "https://ci.example.org"},
    {"All", "Library card", "a.lovelace", "library-Pass3", "www.library.example.org"},
};

// Expected messages are written with "\r\n" while the box text is compared with plain "\n", so the
// expected side is converted first.
QString lines(const QString &text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Matches the full text of a cell in whichever column it stands; part of a cell does not count.
bool gridHolds(const ProbedControl &grid, const QString &text)
{
    for (const QJsonValue &row : grid.raw["rows"].toArray()) {
        for (const QJsonValue &cell : row.toArray()) {
            if (cell.toString() == text)
                return true;
        }
    }
    return false;
}

// Gives the zero-based row of the first matching cell, or -1 if there is none. selectGridRow turns
// this number into a place on the screen.
int gridRowOf(const ProbedControl &grid, const QString &text)
{
    const QJsonArray rows = grid.raw["rows"].toArray();
    for (int row = 0; row < rows.size(); ++row) {
        for (const QJsonValue &cell : rows[row].toArray()) {
            if (cell.toString() == text)
                return row;
        }
    }
    return -1;
}

} // namespace

// Drives the client through one long session, one slot for each step. Helpers return false after
// storing a report in m_failure, which the slots hand to QVERIFY2. Waiting helpers refresh
// m_state, and the checks after them read that same answer instead of asking the client again.
class TestEndToEnd : public QObject
{
    Q_OBJECT

public:
    // m_input is built from the member, as the parameter has been moved from by then. This needs
    // m_display to be declared before m_input.
    explicit TestEndToEnd(QString display)
        : m_display(std::move(display))
        , m_input(m_display)
    {
    }

private slots:
    // Qt Test calls these four by name: the first and last once around the whole run, init and
    // cleanup around each step.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test runs the slots in the order they are declared here, so moving one changes the state
    // the following steps start from.
    void loginViewIsShown();
    void signUp();
    void verifyWithMailedCode();
    void logIn();
    void createThreeEntries();
    void loggedInViewShowsEntries();
    void filterByGroupAndTitle();
    void editEntry();
    void copyPassword();
    void deleteEntry();
    void changePassword();
    void logOutAndInAgain();

private:
    using Condition = std::function<bool(const ProbeState &)>;

    bool waitFor(const QString &what, const Condition &condition, int timeoutMs = kWaitMs);
    bool waitForControl(const QString &window, const QString &name);
    bool click(const QString &window, const QString &name);
    bool typeInto(const QString &window, const QString &name, const QString &text);
    bool answerMessage(const QString &expectedText, const QString &button);
    bool noMessageShown();
    bool selectGridRow(const QString &cellText);
    bool chooseMenu(const QString &menuText, const QString &itemName);
    bool screenshot(const QString &window, const QString &name);
    bool saveEntry(const Entry &entry, bool favourite);
    // Reads the last answer without asking the client, so it is as old as the latest wait.
    std::optional<ProbedControl> grid() const;
    bool fail(const QString &text);

    QString m_display;
    XInput m_input;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientUnderTest> m_client;
    // Empty until the client has answered, and again whenever a request for its state brings no
    // answer.
    std::optional<ProbeState> m_state;
    QString m_failure;
    QString m_failedStep; // the steps build on each other: the first failure ends the run
    QDir m_artefacts{QStringLiteral(KELDRONA_E2E_ARTEFACTS)};
};

// Returns false so that a helper can write "return fail(...)". The report joins the reason, the
// windows of the last answer and the last 2000 characters of the client's log. It reads that log
// through m_client, so the client object must exist.
bool TestEndToEnd::fail(const QString &text)
{
    // The whole screen as it was, to see what went wrong.
    QGuiApplication::primaryScreen()->grabWindow(0).save(m_artefacts.filePath("failure.png"),
                                                         "PNG");
    m_failure = text + QStringLiteral("\nshown windows:\n") +
                (m_state ? m_state->describe() : QStringLiteral("(no answer from the client)")) +
                QStringLiteral("\nclient log:\n") + m_client->log().right(2000);
    return false;
}

// Asks for a new state until the condition holds, the client ends or the time is up. On success
// m_state is the very answer that met the condition, so callers may dereference what the condition
// has checked.
bool TestEndToEnd::waitFor(const QString &what, const Condition &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // The state is read and tested before the deadline is looked at, so even a very short
        // limit gets one try.
        m_state = m_client->state();
        if (m_state && condition(*m_state))
            return true;
        // A client that has ended cannot meet the condition any more, so the step fails now
        // instead of using up the whole wait.
        if (!m_client->isRunning())
            return fail(QStringLiteral("the client ended while waiting for ") + what);
        if (deadline.hasExpired())
            return fail(QStringLiteral("timed out waiting for ") + what);
        // Unlike a plain sleep this keeps the test's own event loop running between two questions.
        QTest::qWait(50);
    }
}

// An open message box also holds this up, as it could take the click meant for the control. An
// unexpected box therefore ends in a timeout, and the report then lists the box with its text.
bool TestEndToEnd::waitForControl(const QString &window, const QString &name)
{
    return waitFor(window + "." + name + " to be shown and enabled", [&](const ProbeState &state) {
        const std::optional<ProbedControl> control = state.control(window, name);
        return control && control->enabled && !state.messageBox();
    });
}

bool TestEndToEnd::click(const QString &window, const QString &name)
{
    if (!waitForControl(window, name))
        return false;
    // Cannot be empty here: waitForControl has just found the control in this same answer.
    const ProbedControl control = *m_state->control(window, name);
    // A check box reacts to its box and caption only, not to the rest of its row.
    const bool checkBox = control.className == QStringLiteral("QCheckBox") ||
                          control.className == QStringLiteral("QRadioButton");
    // For a check box at x 100 that is 300 wide, this clicks at x 108 instead of 249, which could
    // lie beyond the caption.
    const QPoint target =
        checkBox ? QPoint(control.rect.left() + 8, control.centre().y()) : control.centre();
    const QString error = m_input.click(target);
    return error.isEmpty() || fail(error);
}

// Clicks the field to give it the focus, selects its content, types over it and waits until the
// probe reports the result. Without that last wait the next click could come before the client has
// handled all the keys.
bool TestEndToEnd::typeInto(const QString &window, const QString &name, const QString &text)
{
    if (!click(window, name))
        return false;
    // Replace whatever the field holds, as a person selecting all would.
    if (const QString error = m_input.key(QStringLiteral("ctrl+a")); !error.isEmpty())
        return fail(error);
    // Typing an empty text would press no key and leave the old content selected, so BackSpace
    // removes it instead.
    const QString error =
        text.isEmpty() ? m_input.key(QStringLiteral("BackSpace")) : m_input.type(text);
    if (!error.isEmpty())
        return fail(error);
    return waitFor(window + "." + name + " to hold what was typed", [&](const ProbeState &state) {
        const std::optional<ProbedControl> control = state.control(window, name);
        if (!control)
            return false;
        // For a masked field the length is compared instead of the text: after "first-Secret1" it
        // must be 13. A wrong character of the right count is not noticed here.
        if (control->raw["masked"].toBool())
            return control->raw["length"].toInt() == text.size();
        return control->text == text;
    });
}

// Waits for a message box that has the wanted button, checks its text, presses the button and
// waits for the box to go. A box with another text fails the step at once, with both texts in the
// report, and is left open for the picture.
bool TestEndToEnd::answerMessage(const QString &expectedText, const QString &button)
{
    if (!waitFor("the message \"" + expectedText + "\"", [&](const ProbeState &state) {
            const std::optional<ProbedWindow> box = state.messageBox();
            return box && state.button(box->index, button);
        }))
        return false;
    const ProbedWindow box = *m_state->messageBox();
    if (box.text != lines(expectedText))
        return fail("the message reads \"" + box.text + "\", expected \"" + expectedText + "\"");
    // The button is looked up in the answer that ended the wait, where the condition has already
    // found it.
    if (const QString error = m_input.click(m_state->button(box.index, button)->centre());
        !error.isEmpty())
        return fail(error);
    // The next waitForControl would not succeed while the box is still listed.
    return waitFor("the message to close",
                   [](const ProbeState &state) { return !state.messageBox(); });
}

// Takes one look without waiting, so it speaks for this moment. Call it after the effect of the
// action has been seen.
bool TestEndToEnd::noMessageShown()
{
    m_state = m_client->state();
    if (m_state && m_state->messageBox())
        return fail("unexpected message: " + m_state->messageBox()->text);
    return true;
}

// Empty when the grid is not shown, as in the login view.
std::optional<ProbedControl> TestEndToEnd::grid() const
{
    return m_state ? m_state->control(kMainWindow, QStringLiteral("gPL")) : std::nullopt;
}

// The probe reports the grid as one control, so the place of a row is worked out from the grid's
// origin and row height. The click is then confirmed by reading back the selected row.
bool TestEndToEnd::selectGridRow(const QString &cellText)
{
    if (!waitFor("a grid row showing " + cellText, [&](const ProbeState &state) {
            const std::optional<ProbedControl> table = state.control(kMainWindow, "gPL");
            return table && gridRowOf(*table, cellText) >= 0;
        }))
        return false;
    const ProbedControl table = *grid();
    const int row = gridRowOf(table, cellText);
    const int rowHeight = table.raw["rowHeight"].toInt();
    // Aims at the middle of the row, 20 pixels in from the left. With viewportY 200, a row height
    // of 20 and row 2, y is 200 + 40 + 10 = 250.
    const QPoint cell(table.raw["viewportX"].toInt() + 20,
                      table.raw["viewportY"].toInt() + row * rowHeight + rowHeight / 2);
    if (const QString error = m_input.click(cell); !error.isEmpty())
        return fail(error);
    // The row number is looked up again in each new answer, so the check still holds if the list
    // has been reordered since the click.
    return waitFor("the row of " + cellText + " to be selected", [&](const ProbeState &state) {
        const std::optional<ProbedControl> table = state.control(kMainWindow, "gPL");
        return table && table->raw["selectedRow"].toInt() == gridRowOf(*table, cellText);
    });
}

// The menu title is found by its visible text, the entry by its action name. The second lookup has
// to wait for the first click to take effect. Nothing is awaited after the entry is clicked; the
// caller waits for what it opens or changes.
bool TestEndToEnd::chooseMenu(const QString &menuText, const QString &itemName)
{
    if (!waitFor("the menu " + menuText,
                 [&](const ProbeState &state) { return state.menuBarItem(menuText).has_value(); }))
        return false;
    if (const QString error = m_input.click(m_state->menuBarItem(menuText)->center());
        !error.isEmpty())
        return fail(error);
    if (!waitFor("the menu entry " + itemName,
                 [&](const ProbeState &state) { return state.menuItem(itemName).has_value(); }))
        return false;
    const QString error = m_input.click(m_state->menuItem(itemName)->center());
    return error.isEmpty() || fail(error);
}

// Takes the window from the X server and has the program draw it too; the two
// must agree and the screen must not be blank. Both are kept as artefacts.
bool TestEndToEnd::screenshot(const QString &window, const QString &name)
{
    // Both files are written anew in every round, so after a failure they hold the last pair
    // compared.
    const QString shotPath = m_artefacts.filePath(name + ".png");
    const QString drawnPath = m_artefacts.filePath(name + "-drawn.png");
    QString difference;
    const QDeadlineTimer deadline(kWaitMs);
    // A new pair is taken each round until one agrees. If the time runs out, the last difference
    // goes into the report.
    while (!deadline.hasExpired()) {
        m_state = m_client->state();
        const std::optional<ProbedWindow> shown = m_state ? m_state->window(window) : std::nullopt;
        if (!shown)
            return fail("no window " + window + " to take a picture of");
        // A box over the window would spoil the comparison, so it is reported by its text. When
        // the box itself is the subject it may be there.
        if (window != QStringLiteral("QMessageBox") && m_state->messageBox())
            return fail("a message covers " + window + ": " + m_state->messageBox()->text);
        // The index comes from the state read just above, as the probe counts windows by its last
        // state. The rectangle returned says which part of the screen to take.
        const std::optional<QRect> place = m_client->grab(shown->index, drawnPath);
        if (!place)
            return fail("the client did not draw " + window);
        // Window 0 is the whole screen, so the cut-out holds whatever is really visible there,
        // including anything lying over the window.
        const QImage onScreen =
            QGuiApplication::primaryScreen()
                ->grabWindow(0, place->x(), place->y(), place->width(), place->height())
                .toImage();
        onScreen.save(shotPath, "PNG");
        difference = ScreenshotCheck::compare(onScreen, QImage(drawnPath));
        if (difference.isEmpty())
            return true;
        // The window may not have been drawn on the screen yet.
        QTest::qWait(200);
    }
    return fail(name + ": " + difference);
}

// Fills in the dialog and leaves it open; pressing bSave is up to the caller, which can take a
// picture of the filled dialog before that.
bool TestEndToEnd::saveEntry(const Entry &entry, bool favourite)
{
    if (!typeInto(kEntryDialog, "ceGroup", entry.group) ||
        !typeInto(kEntryDialog, "eAT", entry.title) ||
        !typeInto(kEntryDialog, "eLN", entry.login) ||
        !typeInto(kEntryDialog, "ePW", entry.password) ||
        !typeInto(kEntryDialog, "eURL", entry.url))
        return false;
    if (favourite) {
        // A click toggles the box, so this counts on it being unticked when the dialog opens.
        if (!click(kEntryDialog, "cbFv") ||
            !waitFor("the favourite box to be ticked", [](const ProbeState &state) {
                return state.control(kEntryDialog, "cbFv")->raw["checked"].toBool();
            }))
            return false;
    }
    return true;
}

// The server has to be up first, because the client is given its host and port. A failure here
// makes Qt Test skip all the steps.
void TestEndToEnd::initTestCase()
{
    QVERIFY2(XInput::isInstalled(), "xdotool is not installed (scripts/setup-deps installs it)");
    QVERIFY(m_artefacts.mkpath("."));
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    m_client = std::make_unique<ClientUnderTest>(m_display, m_server->host(), m_server->port());
    const QString started = m_client->start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestEndToEnd::init()
{
    // A failure in init keeps Qt Test from running the step itself, so later steps fail quickly
    // with the name of the one that broke the chain.
    if (!m_failedStep.isEmpty())
        QFAIL(qPrintable("not run: the step " + m_failedStep + " before it failed"));
}

void TestEndToEnd::cleanup()
{
    // Steps stopped by init count as failed too, so the name is set once and then kept. If logIn
    // fails, createThreeEntries and the steps after it all point to logIn.
    if (QTest::currentTestFailed() && m_failedStep.isEmpty())
        m_failedStep = QString::fromLatin1(QTest::currentTestFunction());
}

void TestEndToEnd::cleanupTestCase()
{
    // The client goes first so that it does not run on without its server.
    m_client.reset();
    m_server.reset();
}

void TestEndToEnd::loginViewIsShown()
{
    QVERIFY2(waitForControl(kMainWindow, "bLogin"), qPrintable(m_failure));
    // The label depends on a monitoring round and not just on the window being drawn, hence the
    // longer limit.
    QVERIFY2(waitFor(
                 "the status bar to say Online",
                 [](const ProbeState &state) {
                     const auto label = state.control(kMainWindow, "lblOffline");
                     return label && label->text == "Online";
                 },
                 kOnlineWaitMs),
             qPrintable(m_failure));
    QCOMPARE(m_state->window(kMainWindow)->title, "Morvale Keldrona");
    QCOMPARE(m_state->control(kMainWindow, "bLogin")->text, "Login");
    QCOMPARE(m_state->control(kMainWindow, "bNewAcc")->text, "Create New Account");
    QCOMPARE(m_state->control(kMainWindow, "lblMsg")->text, "You are not logged in.");
    // The missing grid shows that this is the login view and not the logged-in one.
    QVERIFY(!m_state->control(kMainWindow, "gPL"));
    QVERIFY2(screenshot(kMainWindow, "login-view"), qPrintable(m_failure));
}

void TestEndToEnd::signUp()
{
    QVERIFY2(click(kMainWindow, "bNewAcc"), qPrintable(m_failure));
    // The dialog must be up before its title is read, since window() would otherwise give an empty
    // optional.
    QVERIFY2(waitForControl(kCreateAccount, "Button1"), qPrintable(m_failure));
    QCOMPARE(m_state->window(kCreateAccount)->title, "Create New Account");
    QCOMPARE(m_state->control(kCreateAccount, "Button1")->text, "Create New User");
    QVERIFY2(screenshot(kCreateAccount, "create-account-dialog"), qPrintable(m_failure));

    QVERIFY2(typeInto(kCreateAccount, "eFN", "Ada"), qPrintable(m_failure));
    QVERIFY2(typeInto(kCreateAccount, "eLN", "Lovelace"), qPrintable(m_failure));
    QVERIFY2(typeInto(kCreateAccount, "eEmail", kEmail), qPrintable(m_failure));
    QVERIFY2(typeInto(kCreateAccount, "ePass", kFirstPassword), qPrintable(m_failure));
    QVERIFY2(typeInto(kCreateAccount, "eCity", "London"), qPrintable(m_failure));
    QVERIFY2(click(kCreateAccount, "Button1"), qPrintable(m_failure));
    // The line break in the expected text has to be "\r\n" or "\n"; answerMessage evens out the
    // two.
    QVERIFY2(answerMessage("Account is created!\r\nPlease check your email and activate your "
                           "account.",
                           "OK"),
             qPrintable(m_failure));
    // The dialog closes after its message, so the step ends when the main window is free again for
    // the next one.
    QVERIFY2(waitFor("the create account dialog to close",
                     [](const ProbeState &state) { return !state.window(kCreateAccount); }),
             qPrintable(m_failure));
}

void TestEndToEnd::verifyWithMailedCode()
{
    // The code is read where the server put the mail, as a person reads it.
    QString code;
    // The macro evaluates its expression again on every try, so the assignment inside it asks the
    // server afresh until a code is there.
    QTRY_VERIFY_WITH_TIMEOUT(!(code = m_server->latestCodeFor(kEmail)).isEmpty(), kWaitMs);

    // Two controls are called bVerifyAcc: this one in the main window opens the dialog, the one in
    // the dialog sends the code. The window class tells them apart.
    QVERIFY2(click(kMainWindow, "bVerifyAcc"), qPrintable(m_failure));
    QVERIFY2(typeInto(kVerifyAccount, "eLE", kEmail), qPrintable(m_failure));
    QVERIFY2(typeInto(kVerifyAccount, "eLP", kFirstPassword), qPrintable(m_failure));
    QVERIFY2(typeInto(kVerifyAccount, "eVC", code), qPrintable(m_failure));
    QVERIFY2(click(kVerifyAccount, "bVerifyAcc"), qPrintable(m_failure));
    QVERIFY2(answerMessage("Congratulations!\r\n\r\nYour account is active now.", "OK"),
             qPrintable(m_failure));
    QVERIFY2(waitFor("the verify dialog to close",
                     [](const ProbeState &state) { return !state.window(kVerifyAccount); }),
             qPrintable(m_failure));
}

void TestEndToEnd::logIn()
{
    QVERIFY2(typeInto(kMainWindow, "eLoginEmail", kEmail), qPrintable(m_failure));
    QVERIFY2(typeInto(kMainWindow, "eLoginPass", kFirstPassword), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "bLogin"), qPrintable(m_failure));
    // The user label alone is not enough: the grid must be there and the login button gone, so a
    // view caught halfway through the change does not pass.
    QVERIFY2(waitFor("the logged-in view",
                     [](const ProbeState &state) {
                         const auto user = state.control(kMainWindow, "lblUser");
                         return user && user->text == "Logged in (Ada Lovelace)" &&
                                state.control(kMainWindow, "gPL") &&
                                !state.control(kMainWindow, "bLogin");
                     }),
             qPrintable(m_failure));
}

void TestEndToEnd::createThreeEntries()
{
    for (int index = 0; index < kEntries.size(); ++index) {
        const Entry &entry = kEntries[index];
        QVERIFY2(click(kMainWindow, "sbNewPW"), qPrintable(m_failure));
        QVERIFY2(waitForControl(kEntryDialog, "bSave"), qPrintable(m_failure));
        QCOMPARE(m_state->window(kEntryDialog)->title, "Create New Password Entry");
        // Marks the first entry, "Home mail", as the favourite, which filterByGroupAndTitle relies
        // on.
        QVERIFY2(saveEntry(entry, index == 0), qPrintable(m_failure));
        if (index == 0)
            QVERIFY2(screenshot(kEntryDialog, "entry-dialog"), qPrintable(m_failure));
        QVERIFY2(click(kEntryDialog, "bSave"), qPrintable(m_failure));
        // Waits for the list as well as the dialog, so the next round starts from a main window
        // that already holds this entry.
        QVERIFY2(waitFor("the entry dialog to close and the list to show " + entry.title,
                         [&](const ProbeState &state) {
                             const auto table = state.control(kMainWindow, "gPL");
                             return !state.window(kEntryDialog) && !state.messageBox() && table &&
                                    gridHolds(*table, entry.title);
                         }),
                 qPrintable(m_failure));
    }
    // Reads the answer that ended the last wait. Three rows mean that no entry was lost or saved
    // twice.
    QCOMPARE(grid()->raw["rows"].toArray().size(), kEntries.size());
}

void TestEndToEnd::loggedInViewShowsEntries()
{
    QVERIFY2(screenshot(kMainWindow, "logged-in-view"), qPrintable(m_failure));
    // Uses the state from the last round of screenshot, so these rows belong to the view just
    // pictured.
    for (const Entry &entry : kEntries)
        QVERIFY2(gridHolds(*grid(), entry.title), qPrintable(entry.title));
}

void TestEndToEnd::filterByGroupAndTitle()
{
    // Builds a condition for waitFor that holds when the grid has exactly these titles. Equal
    // counts together with every title present leave no room for another row, as long as the
    // titles differ.
    const auto shownTitles = [](const QStringList &titles) {
        // The titles are captured by value because the condition is used after this call has
        // returned and its argument may be gone.
        return [titles](const ProbeState &state) {
            const auto table = state.control(kMainWindow, "gPL");
            if (!table || table->raw["rows"].toArray().size() != titles.size())
                return false;
            for (const QString &title : titles) {
                if (!gridHolds(*table, title))
                    return false;
            }
            return true;
        };
    };
    QVERIFY2(click(kMainWindow, "sbGrpWork"), qPrintable(m_failure));
    QVERIFY2(waitFor("only the work entry", shownTitles({"Build server"})), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "sbGrpFav"), qPrintable(m_failure));
    QVERIFY2(waitFor("only the favourite", shownTitles({"Home mail"})), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "sbGrpAll"), qPrintable(m_failure));
    QVERIFY2(waitFor("every entry", shownTitles({"Home mail", "Build server", "Library card"})),
             qPrintable(m_failure));
    // The star stands for any beginning: "Library card" matches, while "Home mail" and "Build
    // server" do not.
    QVERIFY2(typeInto(kMainWindow, "eSearch", "*card"), qPrintable(m_failure));
    QVERIFY2(waitFor("the entries whose title ends in card", shownTitles({"Library card"})),
             qPrintable(m_failure));
    // Emptying the search brings the full list back, which the following steps need to find their
    // rows.
    QVERIFY2(typeInto(kMainWindow, "eSearch", ""), qPrintable(m_failure));
    QVERIFY2(
        waitFor("every entry again", shownTitles({"Home mail", "Build server", "Library card"})),
        qPrintable(m_failure));
}

void TestEndToEnd::editEntry()
{
    // The edit button works on the selected row, so the selection has to be confirmed before it is
    // clicked.
    QVERIFY2(selectGridRow("Build server"), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "sbEditPW"), qPrintable(m_failure));
    QVERIFY2(waitForControl(kEntryDialog, "bSave"), qPrintable(m_failure));
    QCOMPARE(m_state->window(kEntryDialog)->title, "Edit Password Entry");
    // The password shown for editing is the one saved, unscrambled.
    QCOMPARE(m_state->control(kEntryDialog, "ePW")->raw["length"].toInt(), 11);
    // Changes the title and nothing else. From here on the entry is "Build farm", and
    // logOutAndInAgain looks for it under that name.
    QVERIFY2(typeInto(kEntryDialog, "eAT", "Build farm"), qPrintable(m_failure));
    QVERIFY2(click(kEntryDialog, "bSave"), qPrintable(m_failure));
    // Checking that the old title is gone tells a changed entry from one added beside it.
    QVERIFY2(waitFor("the list to show the new title",
                     [](const ProbeState &state) {
                         const auto table = state.control(kMainWindow, "gPL");
                         return !state.window(kEntryDialog) && table &&
                                gridHolds(*table, "Build farm") &&
                                !gridHolds(*table, "Build server");
                     }),
             qPrintable(m_failure));
}

void TestEndToEnd::copyPassword()
{
    QVERIFY2(selectGridRow("Library card"), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "sbCopyPW"), qPrintable(m_failure));
    // The clipboard of the X server, as another program would paste it.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString("library-Pass3"),
                              kWaitMs);
    // Looked at after the clipboard has its text, so a message that came with the copying would be
    // seen.
    QVERIFY2(noMessageShown(), qPrintable(m_failure));
}

void TestEndToEnd::deleteEntry()
{
    QVERIFY2(selectGridRow("Home mail"), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "sbDelPW"), qPrintable(m_failure));
    QVERIFY2(answerMessage("You are about to delete selected entry!\r\nIt will be permanently "
                           "deleted.\r\n\r\nDelete it now?",
                           "Yes"),
             qPrintable(m_failure));
    // Three entries less one leave two rows. The title is checked too, as the count would not show
    // that the wrong row went.
    QVERIFY2(waitFor("the list without the deleted entry",
                     [](const ProbeState &state) {
                         const auto table = state.control(kMainWindow, "gPL");
                         return table && table->raw["rows"].toArray().size() == 2 &&
                                !gridHolds(*table, "Home mail");
                     }),
             qPrintable(m_failure));
}

void TestEndToEnd::changePassword()
{
    // The dialog's appearance is not awaited separately; the first typeInto waits for its field.
    QVERIFY2(chooseMenu("System", "miChangePW"), qPrintable(m_failure));
    QVERIFY2(typeInto(kChangePassword, "ePW", kFirstPassword), qPrintable(m_failure));
    QVERIFY2(typeInto(kChangePassword, "eNPW", kSecondPassword), qPrintable(m_failure));
    QVERIFY2(typeInto(kChangePassword, "eVerifyNPW", kSecondPassword), qPrintable(m_failure));
    QVERIFY2(click(kChangePassword, "Button1"), qPrintable(m_failure));
    QVERIFY2(answerMessage("Password is changed succesfully.", "OK"), qPrintable(m_failure));
    // Closing the dialog frees the main window, whose menu the next step uses.
    QVERIFY2(waitFor("the change password dialog to close",
                     [](const ProbeState &state) { return !state.window(kChangePassword); }),
             qPrintable(m_failure));
}

void TestEndToEnd::logOutAndInAgain()
{
    QVERIFY2(chooseMenu("System", "miLogout"), qPrintable(m_failure));
    QVERIFY2(waitForControl(kMainWindow, "bLogin"), qPrintable(m_failure));
    // After logging out the address is still filled in and the password field is empty, so only
    // the password is typed below.
    QCOMPARE(m_state->control(kMainWindow, "eLoginEmail")->text, kEmail);
    QCOMPARE(m_state->control(kMainWindow, "eLoginPass")->raw["length"].toInt(), 0);
    QVERIFY(!m_state->control(kMainWindow, "gPL"));

    // The old password must be refused now, which shows that the change reached the account and
    // not just the dialog.
    QVERIFY2(typeInto(kMainWindow, "eLoginPass", kFirstPassword), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "bLogin"), qPrintable(m_failure));
    QVERIFY2(answerMessage("Login failed, try again.", "OK"), qPrintable(m_failure));

    // typeInto leaves the focus in this field, so the Return key sent next goes there.
    QVERIFY2(typeInto(kMainWindow, "eLoginPass", kSecondPassword), qPrintable(m_failure));
    // Enter in the password field logs in, as the login button does.
    const QString pressed = m_input.key(QStringLiteral("Return"));
    QVERIFY2(pressed.isEmpty(), qPrintable(pressed));
    // The renamed entry and the missing third one show that the edit and the deletion outlasted
    // the session in which they were made.
    QVERIFY2(waitFor("the logged-in view with the two entries left",
                     [](const ProbeState &state) {
                         const auto table = state.control(kMainWindow, "gPL");
                         return table && table->raw["rows"].toArray().size() == 2 &&
                                gridHolds(*table, "Build farm") &&
                                gridHolds(*table, "Library card");
                     }),
             qPrintable(m_failure));
}

// The X server must run before the application connects to it.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the display is still there while the test and the
    // application are taken down.
    VirtualDisplay display;
    const QString problem = display.start(kScreenWidth, kScreenHeight);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "test_e2e: %s\n", qPrintable(problem));
        return 1;
    }
    // Both variables must be set before QApplication is constructed, since it picks its platform
    // plugin and connects to the display at that point.
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    TestEndToEnd test(display.name());
    // The exit code is the result of the run: zero if no step failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e.moc"
