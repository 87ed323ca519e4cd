// The health report as the user reaches it: the Passwords menu of the
// logged-in window, the vault's entries unscrambled from the real server,
// a double click that opens the right entry and a report checked again
// after the edit.
#include "dm_database.h"
#include "form_healthreport.h"
#include "form_pientry.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "mainwindowharness.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
// Forum's password below is built on part of this address, which is why the report rates it weak.
const QString kEmail = QStringLiteral("marguerite.okonkwo@fastmail.example");
const QString kPassword = QStringLiteral("Correct Horse 2");

struct Seed
{
    QString title;
    QString password;
    QString url;
};

QString Label(const HealthReportDialog &report, const char *name)
{
    return report.findChild<QLabel *>(name)->text();
}

// The row of the report's grid whose finding and title are these.
QModelIndex FindingRow(const QTableView &grid, const QString &finding, const QString &title)
{
    // Both cells have to match, because one entry can have several findings: Forum is listed as
    // weak and again for its http address. Without a match the index is invalid, which the caller
    // must check.
    const QAbstractItemModel &model = *grid.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data() == finding && model.index(row, 1).data() == title)
            return model.index(row, 1);
    }
    return {};
}

void DoubleClick(QTableView &grid, const QModelIndex &index)
{
    const QPoint cell = grid.visualRect(index).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell);
}
} // namespace

class TestHealthWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportListsTheVaultAndEditsTheRightEntry();
    void reportNeedsALogin();

private:
    void seed(const QList<Seed> &entries);

    // Made anew for each test. The window is handed its database, so cleanup() resets the window
    // before this goes.
    std::unique_ptr<GuiTestEnvironment> m_env;
    MainWindowHarness m_window;
};

void TestHealthWindow::initTestCase()
{
    RegisterIconResources();
}

void TestHealthWindow::init()
{
    // QTest runs init() before each test function and cleanup() after it, so both tests start with
    // a fresh environment and one verified account. The environment has to be started before the
    // account is created.
    m_env = std::make_unique<GuiTestEnvironment>();
    QVERIFY(m_env->start());
    m_window.useDatabase(m_env->database());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
}

void TestHealthWindow::cleanup()
{
    m_window.reset();
    m_env.reset();
}

// Uses the user id in ud, so the test logs in first. A failed check returns from this helper and
// not from the calling test.
void TestHealthWindow::seed(const QList<Seed> &entries)
{
    QVERIFY(m_env->database().initDSSConnection());
    const auto server = m_env->database().MakeServerMethods();
    for (const Seed &entry : entries) {
        int itemId = 0;
        QVERIFY(server->piCreateNew(itemId, m_env->database().ud.UserID, 100, entry.title,
                                    QStringLiteral("login of ") + entry.title,
                                    EncryptText(entry.password), entry.url, QString(),
                                    QDateTime::currentDateTime(), false));
    }
}

void TestHealthWindow::reportListsTheVaultAndEditsTheRightEntry()
{
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    // Bank has no finding, Forum is weak and on http, Mail and Shop share a password, and Zoo is
    // weak. The three empty addresses raise nothing.
    seed({{QStringLiteral("Bank"), QStringLiteral("R7k!pQ2zL9#v"),
           QStringLiteral("https://b.example")},
          {QStringLiteral("Forum"), QStringLiteral("okonkwo1984"),
           QStringLiteral("http://f.example")},
          {QStringLiteral("Mail"), QStringLiteral("purple-kettle-9"), QString()},
          {QStringLiteral("Shop"), QStringLiteral("purple-kettle-9"), QString()},
          {QStringLiteral("Zoo"), QStringLiteral("password"), QString()}});
    // The entries were written straight to the server after the login, so the window has to fetch
    // them again.
    QTest::mouseClick(m_window.child<QWidget>("sbRefetch"), Qt::LeftButton);
    // The search hides every entry but one: the report reads them all.
    QTest::keyClicks(m_window.child<QLineEdit>("eSearch"), QStringLiteral("Bank"));
    // Filled inside the dialog handler and compared after it, since a failed check in a lambda
    // leaves the lambda and not the test.
    QStringList before;
    QStringList after;
    QString editedTitle;

    // The handler must be in place before the menu action is triggered, because the action opens
    // the report modally and does not return until the handler rejects it.
    m_window.onModalDialog<HealthReportDialog>([&](HealthReportDialog &report) {
        QTRY_VERIFY(!report.isAnalysing());
        before = {Label(report, "lblWeak"), Label(report, "lblShared"), Label(report, "lblHttp")};
        auto *grid = report.findChild<QTableView *>("gFindings");
        const QModelIndex forum =
            FindingRow(*grid, QStringLiteral("Weak password"), QStringLiteral("Forum"));
        QVERIFY(forum.isValid());
        // Registered before the double click for the same reason: the click opens this second
        // dialog on top of the report.
        m_window.onModalDialog<TformpiEntry>([&](TformpiEntry &entry) {
            editedTitle = entry.findChild<QLineEdit *>("eAT")->text();
            QLineEdit *password = entry.findChild<QLineEdit *>("ePW");
            password->clear();
            QTest::keyClicks(password, QStringLiteral("Zt4!mQ9#rLw2"));
            QTest::mouseClick(entry.findChild<QPushButton *>("bSave"), Qt::LeftButton);
        });
        DoubleClick(*grid, forum);
        // Saving the entry makes the report analyse again, so the labels are read once that has
        // ended.
        QTRY_VERIFY(!report.isAnalysing());
        after = {Label(report, "lblWeak"), Label(report, "lblShared"), Label(report, "lblHttp")};
        report.reject();
    });
    m_window.child<QAction>("mHealth")->trigger();

    QCOMPARE(m_env->messages().texts(), QStringList());
    QCOMPARE(before, QStringList({"Weak passwords: 2", "Entries sharing a password: 2",
                                  "Web addresses without https: 1"}));
    QCOMPARE(editedTitle, QStringLiteral("Forum"));
    // Forum is no longer weak and Zoo still is, giving 1. The web address was not edited, so its
    // count stays at 1.
    QCOMPARE(after, QStringList({"Weak passwords: 1", "Entries sharing a password: 2",
                                 "Web addresses without https: 1"}));
}

void TestHealthWindow::reportNeedsALogin()
{
    m_window.show();
    // Drops earlier messages so that the comparison sees just what the action causes.
    m_env->messages().clear();

    m_window.child<QAction>("mHealth")->trigger();

    QCOMPARE(m_env->messages().texts(),
             QStringList({"Your are not logged in.\r\nLogin then try again."}));
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestHealthWindow)
#include "test_healthwindow.moc"
