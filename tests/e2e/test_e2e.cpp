// The whole product as a person uses it: the built client and server run for
// real on an X server (Xvfb); the test moves the mouse and types through the
// X server (xdotool), reads what the window shows through the client's test
// probe and checks screenshots taken from the X server against the window's
// own drawing. The steps run in order; each builds on the one before.
#include "clientundertest.h"
#include "rawclient.h"
#include "screenshotcheck.h"
#include "testaccount.h"
#include "testserver.h"
#include "unit_encryption.h"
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
constexpr int kWaitMs = 15000;
// The monitor probes every 5 s; the first result may take one round.
constexpr int kOnlineWaitMs = 20000;

const QString kMainWindow = QStringLiteral("TFormKDMain");

const QString kEmail = QStringLiteral("ada.e2e@example.org");
const QString kPassword = QStringLiteral("first-Secret1");

QString lines(const QString &text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

public:
    explicit TestEndToEnd(QString display)
        : m_display(std::move(display))
        , m_input(m_display)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginViewIsShown();
    void wrongPasswordIsRefused();

private:
    using Condition = std::function<bool(const ProbeState &)>;

    bool waitFor(const QString &what, const Condition &condition, int timeoutMs = kWaitMs);
    bool waitForControl(const QString &window, const QString &name);
    bool click(const QString &window, const QString &name);
    bool typeInto(const QString &window, const QString &name, const QString &text);
    bool answerMessage(const QString &expectedText, const QString &button);
    bool screenshot(const QString &window, const QString &name);
    bool fail(const QString &text);

    QString m_display;
    XInput m_input;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientUnderTest> m_client;
    std::optional<ProbeState> m_state;
    QString m_failure;
    QString m_failedStep; // the steps build on each other: the first failure ends the run
    QDir m_artefacts{QStringLiteral(KELDRONA_E2E_ARTEFACTS)};
};

bool TestEndToEnd::fail(const QString &text)
{
    m_failure = text + QStringLiteral("\nshown windows:\n") +
                (m_state ? m_state->describe() : QStringLiteral("(no answer from the client)")) +
                QStringLiteral("\nclient log:\n") + m_client->log().right(2000);
    return false;
}

bool TestEndToEnd::waitFor(const QString &what, const Condition &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        m_state = m_client->state();
        if (m_state && condition(*m_state))
            return true;
        if (!m_client->isRunning())
            return fail(QStringLiteral("the client ended while waiting for ") + what);
        if (deadline.hasExpired())
            return fail(QStringLiteral("timed out waiting for ") + what);
        QTest::qWait(50);
    }
}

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
    const QString error = m_input.click(m_state->control(window, name)->centre());
    return error.isEmpty() || fail(error);
}

bool TestEndToEnd::typeInto(const QString &window, const QString &name, const QString &text)
{
    if (!click(window, name))
        return false;
    // Replace whatever the field holds, as a person selecting all would.
    if (const QString error = m_input.key(QStringLiteral("ctrl+a")); !error.isEmpty())
        return fail(error);
    if (const QString error = m_input.type(text); !error.isEmpty())
        return fail(error);
    return waitFor(window + "." + name + " to hold what was typed", [&](const ProbeState &state) {
        const std::optional<ProbedControl> control = state.control(window, name);
        if (!control)
            return false;
        if (control->raw["masked"].toBool())
            return control->raw["length"].toInt() == text.size();
        return control->text == text;
    });
}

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
    if (const QString error = m_input.click(m_state->button(box.index, button)->centre());
        !error.isEmpty())
        return fail(error);
    return waitFor("the message to close",
                   [](const ProbeState &state) { return !state.messageBox(); });
}

// Takes the window from the X server and has the program draw it too; the two
// must agree and the screen must not be blank. Both are kept as artefacts.
bool TestEndToEnd::screenshot(const QString &window, const QString &name)
{
    const QString shotPath = m_artefacts.filePath(name + ".png");
    const QString drawnPath = m_artefacts.filePath(name + "-drawn.png");
    QString difference;
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        m_state = m_client->state();
        const std::optional<ProbedWindow> shown = m_state ? m_state->window(window) : std::nullopt;
        if (!shown)
            return fail("no window " + window + " to take a picture of");
        if (window != QStringLiteral("QMessageBox") && m_state->messageBox())
            return fail("a message covers " + window + ": " + m_state->messageBox()->text);
        const std::optional<QRect> place = m_client->grab(shown->index, drawnPath);
        if (!place)
            return fail("the client did not draw " + window);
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

void TestEndToEnd::initTestCase()
{
    QVERIFY2(XInput::isInstalled(), "xdotool is not installed (scripts/setup-deps installs it)");
    QVERIFY(m_artefacts.mkpath("."));
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    RawClient setup;
    QVERIFY(setup.connectTo(m_server->host(), m_server->port()));
    QVERIFY(TestAccount::createVerified(setup, *m_server, kEmail,
                                        EncodeLoginPassword(kEmail, kPassword)));
    m_client = std::make_unique<ClientUnderTest>(m_display, m_server->host(), m_server->port());
    const QString started = m_client->start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestEndToEnd::init()
{
    if (!m_failedStep.isEmpty())
        QFAIL(qPrintable("not run: the step " + m_failedStep + " before it failed"));
}

void TestEndToEnd::cleanup()
{
    if (QTest::currentTestFailed() && m_failedStep.isEmpty())
        m_failedStep = QString::fromLatin1(QTest::currentTestFunction());
}

void TestEndToEnd::cleanupTestCase()
{
    m_client.reset();
    m_server.reset();
}

void TestEndToEnd::loginViewIsShown()
{
    QVERIFY2(waitForControl(kMainWindow, "bLogin"), qPrintable(m_failure));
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
    QVERIFY(!m_state->control(kMainWindow, "gPL"));
    QVERIFY2(screenshot(kMainWindow, "login-view"), qPrintable(m_failure));
}

void TestEndToEnd::wrongPasswordIsRefused()
{
    QVERIFY2(typeInto(kMainWindow, "eLoginEmail", kEmail), qPrintable(m_failure));
    QVERIFY2(typeInto(kMainWindow, "eLoginPass", "not-the-password"), qPrintable(m_failure));
    QVERIFY2(click(kMainWindow, "bLogin"), qPrintable(m_failure));
    QVERIFY2(answerMessage("Login failed, try again.", "OK"), qPrintable(m_failure));
    // Both fields keep what was typed; nobody is logged in.
    QVERIFY2(waitForControl(kMainWindow, "bLogin"), qPrintable(m_failure));
    QCOMPARE(m_state->control(kMainWindow, "eLoginEmail")->text, kEmail);
    QCOMPARE(m_state->control(kMainWindow, "eLoginPass")->raw["length"].toInt(), 16);
    QCOMPARE(m_state->control(kMainWindow, "lblUser")->text, "User not logged in");
}

// The X server must run before the application connects to it.
int main(int argc, char **argv)
{
    VirtualDisplay display;
    const QString problem = display.start(kScreenWidth, kScreenHeight);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "test_e2e: %s\n", qPrintable(problem));
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    TestEndToEnd test(display.name());
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e.moc"
