/*
 * Drives the health report dialog with real widgets, a fixed vault and a fixed clock. A test hands
 * entries to analyse(), which returns while the work still runs, waits for isAnalysing() to turn
 * false, and then reads labels and grid rows or clicks and counts signals. Later tests address
 * findings by row number, so a change to FixtureVault() or to the row order pinned in the first
 * test touches them too.
 */
#include "clock.h"
#include "entrydate.h"
#include "form_healthreport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {
// The age finding is measured from this moment instead of the real date, so the expected rows do
// not change as time passes.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));
const QDateTime kRecent = kNow.addDays(-30);
const QDateTime kOld(QDate(2024, 3, 2), QTime(9, 30, 5));

// A small vault with one of each finding, one entry with two and one with none.
QList<HealthEntry> FixtureVault()
{
    // Entry 41 has no finding, 42 is weak and on http, 43 is old and shares its password with 44,
    // and 45 is weak, its password being part of the address given to ReportForm plus four digits.
    return {
        {41, QStringLiteral("Harbour Bank"), QStringLiteral("m.okonkwo"),
         QStringLiteral("R7k!pQ2zL9#v"), QStringLiteral("https://harbour.example"), kRecent},
        {42, QStringLiteral("Old forum"), QStringLiteral("maggie"), QStringLiteral("password"),
         QStringLiteral("http://forum.example"), kRecent},
        {43, QStringLiteral("Mail"), QStringLiteral("marguerite"),
         QStringLiteral("purple-kettle-9"), QStringLiteral("https://mail.example"), kOld},
        {44, QStringLiteral("Shop"), QStringLiteral("mo@shop"), QStringLiteral("purple-kettle-9"),
         QStringLiteral("https://shop.example"), kRecent},
        {45, QStringLiteral("Router"), QStringLiteral("admin"), QStringLiteral("okonkwo1984"),
         QString(), kRecent},
    };
}

QStringList Row(const QAbstractItemModel &model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells.append(model.index(row, column).data().toString());
    return cells;
}

// The dialog is constructed before the constructor body sets the clock, so kNow holds for
// analyse() but not for the dialog's own construction.
struct ReportForm
{
    ReportForm()
        : dialog(KnownWords({QStringLiteral("marguerite.okonkwo@fastmail.example")}))
    {
        SetClockForTesting([] { return kNow; });
        dialog.show();
    }
    // Runs before dialog is destroyed and swaps the lambda for an empty function, so the fixed
    // time does not stay behind for the next test.
    ~ReportForm() { SetClockForTesting({}); }

    QString label(const char *name) const { return dialog.findChild<QLabel *>(name)->text(); }
    QTableView *grid() const { return dialog.findChild<QTableView *>("gFindings"); }

    HealthReportDialog dialog;
};
} // namespace

class TestHealth : public QObject
{
    Q_OBJECT

private slots:
    void fixtureVaultShowsCountsAndFindings();
    void progressShowsWhileAnalysing();
    void doubleClickRequestsTheRightEntry_data();
    void doubleClickRequestsTheRightEntry();
    void editButtonRequestsTheSelectedEntry();
    void analysingAgainReplacesTheFindings();
    void refreshAsksForTheEntries();
};

void TestHealth::fixtureVaultShowsCountsAndFindings()
{
    ReportForm form;

    form.dialog.analyse(FixtureVault());

    QTRY_VERIFY(!form.dialog.isAnalysing());
    QCOMPARE(form.label("lblWeak"), QStringLiteral("Weak passwords: 2"));
    QCOMPARE(form.label("lblShared"), QStringLiteral("Entries sharing a password: 2"));
    QCOMPARE(form.label("lblOld"), QStringLiteral("Not changed for over a year: 1"));
    QCOMPARE(form.label("lblHttp"), QStringLiteral("Web addresses without https: 1"));
    QCOMPARE(form.label("lblStatus"), QStringLiteral("5 entries checked."));
    const QAbstractItemModel &model = *form.grid()->model();
    // Rows are ordered by kind of finding and, within a kind, by place in the vault. An entry gets
    // a row per finding, so 42 stands at rows 0 and 5 and 43 at rows 2 and 4.
    const QList<QStringList> expected = {
        {"Weak password", "Old forum", "maggie", "very weak, less than a second to guess"},
        {"Weak password", "Router", "admin", "weak, less than a second to guess"},
        {"Shared password", "Mail", "marguerite", "Same password as 1 other entry"},
        {"Shared password", "Shop", "mo@shop", "Same password as 1 other entry"},
        {"Not changed for over a year", "Mail", "marguerite",
         "Last changed " + FormatEntryDate(kOld)},
        {"Web address without https", "Old forum", "maggie", "http://forum.example"},
    };
    QCOMPARE(model.rowCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(Row(model, row), expected[row]);
}

void TestHealth::progressShowsWhileAnalysing()
{
    ReportForm form;
    QList<HealthEntry> many;
    // The number makes the passwords distinct. Progress counts distinct passwords, so its total
    // equals the 3000 entries.
    for (int i = 0; i < 3000; ++i)
        many.append({i,
                     QStringLiteral("Site %1").arg(i),
                     {},
                     QStringLiteral("x%1Kq!").arg(i),
                     {},
                     kRecent});
    auto *bar = form.dialog.findChild<QProgressBar *>("pbAnalysis");

    form.dialog.analyse(many);

    // No events are processed between analyse() and these three checks, so the form must already
    // be in its busy state when analyse() returns.
    QVERIFY(bar->isVisible());
    QVERIFY(!form.dialog.findChild<QPushButton *>("bRefresh")->isEnabled());
    QCOMPARE(form.label("lblStatus"), QStringLiteral("Checking 3000 entries..."));
    QTRY_COMPARE(bar->maximum(), 3000);
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(form.dialog.findChild<QPushButton *>("bRefresh")->isEnabled());
}

void TestHealth::doubleClickRequestsTheRightEntry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // QFETCH needs the exact column type, hence the qint64() around the ids below.
    QTest::addColumn<qint64>("itemId");

    // Row numbers refer to the list expected in fixtureVaultShowsCountsAndFindings().
    QTest::newRow("weak") << 0 << 0 << qint64(42);
    QTest::newRow("second weak, on its title") << 1 << 1 << qint64(45);
    QTest::newRow("second of a shared pair") << 3 << 2 << qint64(44);
    QTest::newRow("old, on its detail") << 4 << 3 << qint64(43);
    QTest::newRow("plain address") << 5 << 0 << qint64(42);
}

void TestHealth::doubleClickRequestsTheRightEntry()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(qint64, itemId);
    ReportForm form;
    form.dialog.analyse(FixtureVault());
    QTRY_VERIFY(!form.dialog.isAnalysing());
    QSignalSpy edits(&form.dialog, &HealthReportDialog::editRequested);
    QTableView *grid = form.grid();

    // visualRect() answers in viewport coordinates, so the clicks go to the viewport and not to
    // the grid itself.
    const QPoint cell = grid->visualRect(grid->model()->index(row, column)).center();
    // A real double click: press and release, then the second press.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);

    // The single click sent first must not ask for an edit, or there would be two requests.
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits[0][0].toLongLong(), itemId);
}

void TestHealth::editButtonRequestsTheSelectedEntry()
{
    ReportForm form;
    form.dialog.analyse(FixtureVault());
    QTRY_VERIFY(!form.dialog.isAnalysing());
    QSignalSpy edits(&form.dialog, &HealthReportDialog::editRequested);
    auto *edit = form.dialog.findChild<QPushButton *>("bEdit");
    QVERIFY(!edit->isEnabled());

    // Row 2 is the shared finding of entry 43. Selecting it has to enable the button, since a
    // disabled one ignores the click.
    form.grid()->selectRow(2);
    QTest::mouseClick(edit, Qt::LeftButton);

    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits[0][0].toLongLong(), qint64(43));
}

void TestHealth::analysingAgainReplacesTheFindings()
{
    ReportForm form;
    form.dialog.analyse(FixtureVault());
    QTRY_VERIFY(!form.dialog.isAnalysing());
    QList<HealthEntry> edited = FixtureVault();
    // Index 1 is entry 42. A strong password and an https address remove both of its findings,
    // which takes the grid from 6 rows to 4.
    edited[1].password = QStringLiteral("Zt4!mQ9#rLw2");
    edited[1].webAddress = QStringLiteral("https://forum.example");

    form.dialog.analyse(edited);

    QTRY_VERIFY(!form.dialog.isAnalysing());
    QCOMPARE(form.label("lblWeak"), QStringLiteral("Weak passwords: 1"));
    QCOMPARE(form.label("lblHttp"), QStringLiteral("Web addresses without https: 0"));
    QCOMPARE(form.grid()->model()->rowCount(), 4);
    QCOMPARE(Row(*form.grid()->model(), 0).at(1), QStringLiteral("Router"));
}

void TestHealth::refreshAsksForTheEntries()
{
    ReportForm form;
    form.dialog.analyse(FixtureVault());
    QTRY_VERIFY(!form.dialog.isAnalysing());
    QSignalSpy refreshes(&form.dialog, &HealthReportDialog::refreshRequested);

    // Has to wait for the end of the analysis, as the button is disabled while it runs.
    QTest::mouseClick(form.dialog.findChild<QPushButton *>("bRefresh"), Qt::LeftButton);

    QCOMPARE(refreshes.size(), 1);
}

QTEST_MAIN(TestHealth)
#include "test_health.moc"
