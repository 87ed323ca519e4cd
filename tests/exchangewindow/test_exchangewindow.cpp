// Import and export driven through the real dialogs against the real server:
// the layout recognised or mapped by hand, the preview before anything is
// stored, the run with its progress, Cancel and report, the export's checks
// and warning, and the window's menu and empty vault.
#include "dm_database.h"
#include "exportfile.h"
#include "fieldlimits.h"
#include "form_export.h"
#include "form_import.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "importfile.h"
#include "importpreviewmodel.h"
#include "lockinhibitor.h"
#include "mainwindowharness.h"
#include "vaultentries.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>

namespace {

const QString kEmail = QStringLiteral("ines.valdivia@example.org");
const QString kPassword = QStringLiteral("Correct Horse 3");
const QString kPassphrase = QStringLiteral("river stone lamp");

// findChild searches the whole tree under the dialog, matching both object name and type. A name
// that is missing, or that belongs to another widget type, ends the whole run through qFatal, so
// callers use the result without a null check.
template<class T> T *control(const QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QLatin1StringView(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// The press and release are delivered before this returns, so callers can check at once whatever
// the dialog does directly in its handler. Work that goes on afterwards needs a QTRY_ macro.
void click(const QWidget &dialog, const char *button)
{
    QTest::mouseClick(control<QPushButton>(dialog, button), Qt::LeftButton);
}

int page(const ImportDialog &dialog)
{
    return control<QStackedWidget>(dialog, "swPages")->currentIndex();
}

// The cast holds only while the grid shows an ImportPreviewModel directly; a proxy model put in
// between would make it null. The reference belongs to the dialog's model and must not outlive it.
const ImportPreviewModel &previewOf(const ImportDialog &dialog)
{
    return *qobject_cast<const ImportPreviewModel *>(
        control<QTableView>(dialog, "gPreview")->model());
}

// Reads the model rather than the painted grid, so the cells come in row order and without the
// shortening a narrow column causes on screen.
QStringList column(const ImportDialog &dialog, int col)
{
    const ImportPreviewModel &model = previewOf(dialog);
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells.append(model.index(row, col).data().toString());
    return cells;
}

QByteArray fixture(const char *name)
{
    // The folder macro is joined to "/" by literal concatenation, so the build has to define it as
    // a quoted string.
    QFile file(QStringLiteral(KELDRONA_EXCHANGE_FIXTURES "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", name);
    return file.readAll();
}

// The server lists entries in an order of its own.
QList<ExchangeEntry> byTitle(QList<ExchangeEntry> entries)
{
    // Titles sort as text, so "Entry 10" comes before "Entry 2". That is harmless because both
    // sides of a comparison pass through here, but the sort is not stable: entries that share a
    // title could come out in either order, so the compared lists need distinct titles.
    std::sort(entries.begin(), entries.end(),
              [](const ExchangeEntry &a, const ExchangeEntry &b) { return a.title < b.title; });
    return entries;
}

QByteArray numberedCsv(int count)
{
    QByteArray csv = "title,username,password,url,notes,group,favourite,entry_date\r\n";
    // One arg() call replaces every %1, so i = 7 gives "Entry 7,user7,pw7". The titles are
    // therefore unique, which byTitle() relies on.
    for (int i = 1; i <= count; ++i)
        csv += QStringLiteral("Entry %1,user%1,pw%1,,,,No,2025-06-01T12:00:00.000Z\r\n")
                   .arg(i)
                   .toUtf8();
    return csv;
}

} // namespace

// Each test gets a fresh environment, account and folder from init(), and each row of a _data
// function counts as a test of its own. Most tests write or copy a file into m_dir, drive a dialog
// by its object names, then compare the messages shown and the entries in the vault with what the
// dialog displayed.
class TestExchangeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void previewThenImportStoresTheTickedRows();
    void duplicateTickedIsStoredAgain();
    void unknownCsvIsMappedByHand();
    void encryptedFileNeedsItsPassphrase();
    void unreadableFileIsRefused();
    void cancelStopsBetweenEntries();
    void previewShowsEveryColumnWithoutScrolling();
    void previewCutsTextsTooLongToShow_data();
    void previewCutsTextsTooLongToShow();
    void progressFitsItsContentThenSizeReturns();
    void exportRefusesBeforeWriting_data();
    void exportRefusesBeforeWriting();
    void plainExportAfterWarningAndPassword();
    void encryptedExportReadsBack();
    void emptyVaultOffersImportAndListReloads();
    void exportFromTheMenu();

private:
    QString writeFile(const char *name, const QByteArray &bytes);
    std::unique_ptr<ImportDialog> previewed(const QString &path);
    // Reads the vault anew at each call, so a list taken before an import can be compared with one
    // taken after it.
    QList<ExchangeEntry> stored() { return VaultEntries::read(m_env->database()); }

    // Declared before m_window so that it is destroyed after it: the window harness is given this
    // environment's database.
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
    MainWindowHarness m_window;
    // One inhibitor serves the whole run and is handed to each dialog; cleanup() does not replace
    // it, so a hold left by one test would reach the next.
    LockInhibitor m_inhibitor;
};

void TestExchangeWindow::initTestCase()
{
    RegisterIconResources();
}

void TestExchangeWindow::init()
{
    m_env = std::make_unique<GuiTestEnvironment>();
    // cleanup() leaves the folder alone; the previous test's folder and its files are removed
    // here, when the new one takes its place.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_env->start());
    QVERIFY(m_env->createVerifiedAccount(kEmail, kPassword));
    // The harness has to be pointed at the new database each time, because the one it used before
    // went away with the previous environment.
    m_window.useDatabase(m_env->database());
}

void TestExchangeWindow::cleanup()
{
    // The window goes first, while the database it was given still exists.
    m_window.reset();
    m_env.reset();
}

QString TestExchangeWindow::writeFile(const char *name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(QLatin1StringView(name));
    QFile file(path);
    // A short write counts as a failure too, so a test never runs on half a file. The file is
    // closed when this function returns, before a dialog opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", name);
    return path;
}

// A logged-in data module, a dialog on the preview of the file.
std::unique_ptr<ImportDialog> TestExchangeWindow::previewed(const QString &path)
{
    // Logs in only when needed, so a test can call this several times or log in by itself
    // beforehand.
    if (!m_env->database().ud.LoggedIn && !m_env->database().LoginSuccessful(kEmail, kPassword))
        qFatal("cannot log in");
    auto dialog = std::make_unique<ImportDialog>(m_env->database(), m_inhibitor);
    dialog->show();
    dialog->openFile(path);
    // This reaches the preview only for a file that needs nothing more from the user. With an
    // encrypted file the passphrase is still empty here, so the caller has to fill it in and click
    // again.
    click(*dialog, "bPreview");
    return dialog;
}

void TestExchangeWindow::previewThenImportStoresTheTickedRows()
{
    const auto dialog = previewed(writeFile("keepassxc.csv", fixture("keepassxc.csv")));

    QCOMPARE(page(*dialog), int(ImportDialog::kPreviewPage));
    QCOMPARE(column(*dialog, ImportPreviewModel::kTitle),
             QStringList({"Payroll, EU", "Mail", "Bank", ""}));
    QCOMPARE(column(*dialog, ImportPreviewModel::kState),
             QStringList({"New", "New", "Refused", "Refused"}));
    // A reason does not imply a refusal: "Mail" stays New and its reason only tells what will be
    // left out.
    QCOMPARE(column(*dialog, ImportPreviewModel::kReason),
             QStringList({"", "Not kept: TOTP.", "Password is too long.",
                          "Please enter an Account Title."}));
    // Only ticked rows are counted, so four rows with two refused give 2.
    QCOMPARE(control<QPushButton>(*dialog, "bImport")->text(), QStringLiteral("Import 2 entries"));
    QVERIFY(stored().isEmpty()); // nothing before the user confirms

    click(*dialog, "bImport");
    // The click only starts the run; the macro keeps the event loop turning until the report page
    // comes up or its timeout passes.
    QTRY_COMPARE(page(*dialog), int(ImportDialog::kReportPage));

    QCOMPARE(control<QLabel>(*dialog, "lblReport")->text(),
             QStringLiteral("The import is complete: 2 stored, 0 skipped, 2 refused."));
    QCOMPARE(control<QPlainTextEdit>(*dialog, "mReport")->toPlainText(),
             QStringLiteral("Stored (2):\n  Payroll, EU\n  Mail\n\nRefused (2):\n  Bank\n"
                            "  (no title)\n"));
    // The bar counts the entries to be imported, not the rows of the file: it ends at 2, not at 4.
    QCOMPARE(control<QProgressBar>(*dialog, "pbImport")->value(), 2);
    QVERIFY(dialog->storedAny());
    // The expected entries are taken from the preview itself, so every field compared has to be
    // stored exactly as the user saw it.
    QList<ExchangeEntry> expected;
    for (const PreviewRow &row : previewOf(*dialog).rows())
        if (row.selected)
            expected.append(row.entry);
    QCOMPARE(byTitle(stored()), byTitle(expected));
    QVERIFY(m_env->messages().texts().isEmpty());
}

void TestExchangeWindow::duplicateTickedIsStoredAgain()
{
    const QString path = writeFile("chrome.csv", fixture("chrome.csv"));
    // A preview that is opened and dropped must store nothing. If it did, the next preview would
    // show duplicates with Import disabled, as further down, and the report page would not appear.
    previewed(path).reset();
    const auto first = previewed(path);
    click(*first, "bImport");
    QTRY_COMPARE(page(*first), int(ImportDialog::kReportPage));
    // Counting relative to this number keeps the test independent of how many entries the fixture
    // holds.
    const qsizetype before = stored().size();

    const auto again = previewed(path);
    // With no New row nothing is ticked beforehand, which is why Import starts out disabled.
    QVERIFY(!column(*again, ImportPreviewModel::kState).contains(QStringLiteral("New")));
    QVERIFY(!control<QPushButton>(*again, "bImport")->isEnabled());
    // The user ticks the first duplicate: it is stored a second time.
    QTableView *grid = control<QTableView>(*again, "gPreview");
    const QModelIndex box = grid->model()->index(0, ImportPreviewModel::kState);
    // The tick box lives in the state column. setData returns false for a tick the model does not
    // accept, so the check fails here rather than at the button's text.
    QVERIFY(grid->model()->setData(box, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(control<QPushButton>(*again, "bImport")->text(), QStringLiteral("Import 1 entry"));
    click(*again, "bImport");
    QTRY_COMPARE(page(*again), int(ImportDialog::kReportPage));
    QCOMPARE(stored().size(), before + 1);
}

void TestExchangeWindow::unknownCsvIsMappedByHand()
{
    const QString path = writeFile("other.csv", "Site,Account Name,Secret,Comment\r\n"
                                                "Library,reader7,b00ks!,card on the desk\r\n");
    m_env->database().LoginSuccessful(kEmail, kPassword);
    ImportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    dialog.openFile(path);

    QVERIFY(control<QGroupBox>(dialog, "gbMapping")->isVisible());
    QVERIFY(!control<QGroupBox>(dialog, "gbPassphrase")->isVisible());
    // Three headers are matched by the dialog itself. "Account Name" is not, so the login stays at
    // "(none)" until it is chosen below; a wider set of recognised headers would change this
    // expectation.
    QCOMPARE(control<QComboBox>(dialog, "cbTitle")->currentText(), QStringLiteral("Site"));
    QCOMPARE(control<QComboBox>(dialog, "cbPassword")->currentText(), QStringLiteral("Secret"));
    QCOMPARE(control<QComboBox>(dialog, "cbNote")->currentText(), QStringLiteral("Comment"));
    QCOMPARE(control<QComboBox>(dialog, "cbLogin")->currentText(), QStringLiteral("(none)"));
    // On a combo box that cannot be edited, setCurrentText selects the item with this text and
    // does nothing if there is none. The check of row.entry.login would then show the miss.
    control<QComboBox>(dialog, "cbLogin")->setCurrentText(QStringLiteral("Account Name"));
    click(dialog, "bPreview");

    QCOMPARE(page(dialog), int(ImportDialog::kPreviewPage));
    const PreviewRow &row = previewOf(dialog).rows().first();
    QCOMPARE(row.status, PreviewRow::Status::Ready);
    QCOMPARE(row.entry.title, QStringLiteral("Library"));
    QCOMPARE(row.entry.login, QStringLiteral("reader7"));
    QCOMPARE(row.entry.password, QStringLiteral("b00ks!"));
    QCOMPARE(row.entry.note, QStringLiteral("card on the desk"));
}

void TestExchangeWindow::encryptedFileNeedsItsPassphrase()
{
    // The line break in the note, the favourite flag and the seconds in the date are there to be
    // lost if the round trip is not exact; the last line compares the whole entry.
    const QList<ExchangeEntry> entries{{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), 102,
                                        QStringLiteral("Wiki"), QStringLiteral("ines"),
                                        QStringLiteral("w1k1"), QStringLiteral("https://w.example"),
                                        QStringLiteral("two\r\nlines"), true}};
    const QString path = m_dir->filePath(QStringLiteral("vault.mkexport"));
    // The result is true when there is an error, hence the negation.
    QVERIFY(!ExportFile::write(path, ExportFormat::Encrypted, entries, kPassphrase));
    m_env->database().LoginSuccessful(kEmail, kPassword);
    ImportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    dialog.openFile(path);
    QVERIFY(control<QGroupBox>(dialog, "gbPassphrase")->isVisible());
    QVERIFY(!control<QGroupBox>(dialog, "gbMapping")->isVisible());

    QTest::keyClicks(control<QLineEdit>(dialog, "ePassphrase"), QStringLiteral("wrong"));
    click(dialog, "bPreview");
    // A wrong passphrase gives one message and leaves the user on the source page, where the next
    // attempt is made in the same dialog.
    QCOMPARE(m_env->messages().texts(), QStringList({"The passphrase is wrong."}));
    QCOMPARE(page(dialog), int(ImportDialog::kSourcePage));

    // setText replaces the field's content. Typed keys would be added to it, giving "wrongriver
    // stone lamp" if the first attempt is still there.
    control<QLineEdit>(dialog, "ePassphrase")->setText(kPassphrase);
    click(dialog, "bPreview");
    QCOMPARE(page(dialog), int(ImportDialog::kPreviewPage));
    QCOMPARE(previewOf(dialog).rows().first().entry, entries.first());
}

void TestExchangeWindow::unreadableFileIsRefused()
{
    const QString path = writeFile("broken.csv", "title,username\r\n\"open,quote\r\n");
    ImportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    dialog.openFile(path);
    // The message comes from openFile() already, before any click, and the preview stays out of
    // reach.
    QCOMPARE(m_env->messages().texts(), QStringList({"Line 2: a quoted field is not closed."}));
    QVERIFY(!control<QPushButton>(dialog, "bPreview")->isEnabled());
}

void TestExchangeWindow::cancelStopsBetweenEntries()
{
    // The run has to be long enough for Escape to arrive while entries are still waiting; with few
    // rows it could be over before the cancel, and the size check below would fail.
    const auto dialog = previewed(writeFile("many.csv", numberedCsv(2000)));
    click(*dialog, "bImport");
    QCOMPARE(page(*dialog), int(ImportDialog::kProgressPage));
    // Waiting for the first step of the bar makes sure that something is stored before the cancel,
    // so the report has a count above zero.
    QTRY_VERIFY(control<QProgressBar>(*dialog, "pbImport")->value() > 0);
    QVERIFY(m_inhibitor.isHeld()); // no auto-lock halfway
    // Escape cancels the run; the dialog stays for the report.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    // Escape only asks for the stop. The button is disabled at once, while the report page follows
    // when the run has really ended.
    QVERIFY(!control<QPushButton>(*dialog, "bCancelRun")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), int(ImportDialog::kReportPage), 30000);

    QVERIFY(!m_inhibitor.isHeld());
    const QString report = control<QLabel>(*dialog, "lblReport")->text();
    QVERIFY2(report.startsWith(QStringLiteral("The import was cancelled: ")), qPrintable(report));
    const QList<ExchangeEntry> kept = stored();
    // Both bounds matter: 0 would mean that the cancel undid the work, 2000 that it came too late
    // to be tested.
    QVERIFY(kept.size() > 0 && kept.size() < 2000);
    // Entries are stored in row order, so if 37 were kept they must be exactly the first 37 rows,
    // each one complete.
    QList<ExchangeEntry> firstRows;
    for (const PreviewRow &row : previewOf(*dialog).rows().mid(0, kept.size()))
        firstRows.append(row.entry);
    QCOMPARE(byTitle(kept), byTitle(firstRows));
    QVERIFY(report.contains(QStringLiteral("%1 stored").arg(kept.size())));
}

void TestExchangeWindow::previewShowsEveryColumnWithoutScrolling()
{
    const QString title = QStringLiteral("Regional payroll portal of the northern offices");
    const QString login =
        QStringLiteral("ines.valdivia.payroll.admin@northern-offices.example.org");
    const QString url = QStringLiteral("https://payroll.northern-offices.example.org/login/sso");
    QByteArray csv = "title,username,password,url,notes,group,favourite,entry_date\r\n";
    // A 32-character password gives the row a reason too.
    csv += QStringLiteral("%1,%2,%3,%4,,Work,Yes,2025-06-01T12:00:00.000Z\r\n")
               .arg(title, login, QString(32, u'x'), url)
               .toUtf8();
    const auto dialog = previewed(writeFile("long.csv", csv));
    QTableView *grid = control<QTableView>(*dialog, "gPreview");
    QCoreApplication::processEvents(); // the scroll bars follow the columns' widths

    // A maximum of 0 means that there is nothing to scroll to sideways.
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    const int right = grid->viewport()->width();
    for (int column = 0; column < ImportPreviewModel::kColumnCount; ++column) {
        // Both values are in viewport coordinates, so a column's right edge can be compared
        // directly with the viewport's width. The loop names the column that sticks out, which the
        // scroll bar alone would not.
        const int shownTo = grid->columnViewportPosition(column) + grid->columnWidth(column);
        QVERIFY2(
            shownTo <= right,
            qPrintable(
                QStringLiteral("column %1 ends at %2 of %3").arg(column).arg(shownTo).arg(right)));
    }
    // The long texts are cut on the screen and whole in their tooltips.
    const QModelIndex cell = grid->model()->index(0, ImportPreviewModel::kLogin);
    // Proves that the login really does not fit; without this the tooltip check would say nothing
    // about cut texts.
    QVERIFY(grid->columnWidth(ImportPreviewModel::kLogin) <
            grid->fontMetrics().horizontalAdvance(login));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), login);
    QCOMPARE(grid->model()->index(0, ImportPreviewModel::kReason).data().toString(),
             QStringLiteral("Password is too long."));
}

void TestExchangeWindow::previewCutsTextsTooLongToShow_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    // Four columns with two lengths each give eight rows. All four share the limit kWebUrl, even
    // those for shorter fields.
    for (const auto &[name, column] : {std::pair{"title", ImportPreviewModel::kTitle},
                                       {"login", ImportPreviewModel::kLogin},
                                       {"address", ImportPreviewModel::kUrl},
                                       {"reason", ImportPreviewModel::kReason}}) {
        QTest::addRow("%s of a million characters", name) << int(column) << 1000000 << true;
        // A text of exactly the limit must stay whole, so this row catches a cut that starts one
        // character too early.
        QTest::addRow("%s as long as the longest stored", name)
            << int(column) << int(FieldLimits::kWebUrl) << false;
    }
}

void TestExchangeWindow::previewCutsTextsTooLongToShow()
{
    QFETCH(int, column);
    QFETCH(int, length);
    QFETCH(bool, cut);
    QString text;
    // The letters run from a to z and start again, so a cut that keeps a piece from the wrong
    // place usually differs from the expected start of the text.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    PreviewRow row;
    row.status = PreviewRow::Status::Refused;
    // The same text goes into all four fields, so one model row serves whichever column the data
    // row names.
    row.entry.title = row.entry.login = row.entry.url = row.reason = text;
    ImportPreviewModel model;
    model.setRows({row});

    // A cut text is kWebUrl characters plus one ellipsis, so it ends up one longer than the
    // longest text left whole.
    const QString expected = cut ? text.left(FieldLimits::kWebUrl) + QChar(0x2026) : text;
    QCOMPARE(model.index(0, column).data(Qt::DisplayRole).toString(), expected);
    // The tooltip has the same limit as the cell. It shows more than the grid only where a column
    // is too narrow for the text, not where the model has cut it.
    QCOMPARE(model.index(0, column).data(Qt::ToolTipRole).toString(), expected);
}

void TestExchangeWindow::progressFitsItsContentThenSizeReturns()
{
    const auto dialog = previewed(writeFile("some.csv", numberedCsv(300)));
    // Taken before the run, because the dialog shrinks for the progress page and must come back to
    // exactly this size for the report.
    const QSize previewSize = dialog->size();
    click(*dialog, "bImport");

    // Bar and button, without a band of empty room around them.
    QCOMPARE(page(*dialog), int(ImportDialog::kProgressPage));
    const QProgressBar *bar = control<QProgressBar>(*dialog, "pbImport");
    const QPushButton *cancel = control<QPushButton>(*dialog, "bCancelRun");
    QVERIFY2(dialog->height() < previewSize.height() / 2,
             qPrintable(QString::number(dialog->height())));
    // Both points are mapped to the dialog, so the distance is right whatever parents the two
    // widgets have. If the bar's lower edge is at 44 and the button starts at 56, the gap is 12.
    const int gap = cancel->mapTo(dialog.get(), QPoint(0, 0)).y() -
                    bar->mapTo(dialog.get(), QPoint(0, bar->height())).y();
    QVERIFY2(gap < bar->height(), qPrintable(QString::number(gap)));
    QVERIFY(bar->width() > dialog->width() / 2);

    QTRY_COMPARE_WITH_TIMEOUT(page(*dialog), int(ImportDialog::kReportPage), 30000);
    QCOMPARE(dialog->size(), previewSize);
    QCOMPARE(stored().size(), 300);
}

void TestExchangeWindow::exportRefusesBeforeWriting_data()
{
    // The format column holds the object name of the radio button to click, and messages lists
    // every text expected, in order.
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("messages");
    // The plain formats show this warning only after the fields have been checked: "no file" and
    // "no password" expect their own message alone.
    const QStringList warned{QString::fromLatin1(kPlainExportWarning)};
    QTest::newRow("no file") << "rbOwnCsv" << false << ""
                             << "" << kPassword << QStringList{"Please choose the file to write."};
    QTest::newRow("no password") << "rbBitwardenCsv" << true << ""
                                 << ""
                                 << "" << QStringList{"Please enter your login password."};
    QTest::newRow("no passphrase")
        << "rbEncrypted" << true << ""
        << "" << kPassword << QStringList{"Please enter a passphrase for the file."};
    QTest::newRow("passphrases differ")
        << "rbEncrypted" << true << "one"
        << "two" << kPassword << QStringList{"The passphrases do not match."};
    // The password is verified after the warning has been accepted, so two messages are expected
    // here, in this order.
    QTest::newRow("wrong password")
        << "rbOwnCsv" << true << ""
        << ""
        << "not mine" << (warned + QStringList{"The login password is wrong."});
    QTest::newRow("warning declined") << "rbOwnCsv" << true << ""
                                      << "" << kPassword << warned;
}

void TestExchangeWindow::exportRefusesBeforeWriting()
{
    QFETCH(QString, format);
    QFETCH(bool, withFile);
    QFETCH(QString, passphrase);
    QFETCH(QString, again);
    QFETCH(QString, password);
    QFETCH(QStringList, messages);
    QVERIFY(m_env->database().LoginSuccessful(kEmail, kPassword));
    const QString path = m_dir->filePath(QStringLiteral("out.csv"));
    ExportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    // The text from qPrintable lives until the end of this statement, which is long enough for the
    // lookup by name.
    QTest::mouseClick(control<QRadioButton>(dialog, qPrintable(format)), Qt::LeftButton);
    if (withFile)
        QTest::keyClicks(control<QLineEdit>(dialog, "eFile"), path);
    // Typed for every format; the rows for plain files have empty passphrases, so nothing is
    // entered there.
    QTest::keyClicks(control<QLineEdit>(dialog, "ePassphrase"), passphrase);
    QTest::keyClicks(control<QLineEdit>(dialog, "eVerifyPassphrase"), again);
    QTest::keyClicks(control<QLineEdit>(dialog, "ePassword"), password);
    // Only the "warning declined" row answers no. The QByteArray makes this a comparison of the
    // text and not of two pointers.
    m_env->messages().setNextAnswers({QTest::currentDataTag() != QByteArray("warning declined")});

    click(dialog, "bExport");

    QCOMPARE(m_env->messages().texts(), messages);
    // A refused export must not even leave an empty file behind, and the dialog stays open for
    // another try.
    QVERIFY(!QFile::exists(path));
    QVERIFY(dialog.isVisible());
    // Drops an answer that no question has used, as in the "no file" row, where the warning is
    // never reached.
    m_env->messages().setNextAnswers({});
}

void TestExchangeWindow::plainExportAfterWarningAndPassword()
{
    QVERIFY(m_env->database().LoginSuccessful(kEmail, kPassword));
    const auto importing = previewed(writeFile("bitwarden.csv", fixture("bitwarden.csv")));
    click(*importing, "bImport");
    QTRY_COMPARE(page(*importing), int(ImportDialog::kReportPage));
    const QString path = m_dir->filePath(QStringLiteral("out.csv"));
    ExportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    // Checked before any format is clicked, so a plain format has to be the one selected at the
    // start.
    QVERIFY(control<QLabel>(dialog, "lblWarning")->isVisible());
    QVERIFY(!control<QGroupBox>(dialog, "gbPassphrase")->isVisible());
    QTest::mouseClick(control<QRadioButton>(dialog, "rbBitwardenCsv"), Qt::LeftButton);
    QTest::keyClicks(control<QLineEdit>(dialog, "eFile"), path);
    QTest::keyClicks(control<QLineEdit>(dialog, "ePassword"), kPassword);
    m_env->messages().setNextAnswers({true});

    click(dialog, "bExport");
    QTRY_VERIFY(!dialog.isVisible());

    // 1 is QDialog::Accepted: the dialog closed because the export was done, not because it was
    // cancelled.
    QCOMPARE(dialog.result(), 1);
    // The warning is the first message shown, and its default answer has to be No, so that
    // pressing Enter by habit does not write passwords in plain text.
    QCOMPARE(m_env->messages().shown().first().defaultAnswer, DefaultAnswer::No);
    QCOMPARE(m_env->messages().lastText(),
             QStringLiteral("2 entries were written to %1.").arg(path));
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask strips the file type bits: 0100600 for a regular file becomes 0600, readable and
    // writable by its owner alone.
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so CRLF line ends, the order of the entries and the empty columns
    // all count. The note likes "quotes" is written in quotes with each inner quote doubled, and
    // an entry that is not a favourite leaves its column empty.
    QCOMPARE(file.readAll(),
             QByteArray("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                        "login_password,login_totp\r\n"
                        "Work,1,login,Intranet,,,0,https://intra.example,bob,s3cret,\r\n"
                        "Personal,,login,Shop,\"likes \"\"quotes\"\"\",,0,https://shop.example,"
                        "bob@shop.example,shoppw,\r\n"));
}

void TestExchangeWindow::encryptedExportReadsBack()
{
    QVERIFY(m_env->database().LoginSuccessful(kEmail, kPassword));
    const auto importing = previewed(writeFile("keepassxc.csv", fixture("keepassxc.csv")));
    click(*importing, "bImport");
    QTRY_COMPARE(page(*importing), int(ImportDialog::kReportPage));
    const QString path = m_dir->filePath(QStringLiteral("vault.mkexport"));
    ExportDialog dialog(m_env->database(), m_inhibitor);
    dialog.show();
    QTest::mouseClick(control<QRadioButton>(dialog, "rbEncrypted"), Qt::LeftButton);
    // The warning has to vanish as soon as the encrypted format is chosen.
    QVERIFY(!control<QLabel>(dialog, "lblWarning")->isVisible());
    QTest::keyClicks(control<QLineEdit>(dialog, "eFile"), path);
    QTest::keyClicks(control<QLineEdit>(dialog, "ePassphrase"), kPassphrase);
    QTest::keyClicks(control<QLineEdit>(dialog, "eVerifyPassphrase"), kPassphrase);
    QTest::keyClicks(control<QLineEdit>(dialog, "ePassword"), kPassword);

    click(dialog, "bExport");
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 20000);

    QCOMPARE(m_env->messages().texts().size(), 1); // no warning: the file is sealed
    const Fallible<ImportFile> file = ImportFile::read(path);
    QVERIFY(file.ok());
    const auto reread = previewed(path);
    // previewed() clicked while this field was still empty, so the passphrase is set now and the
    // preview asked for again.
    control<QLineEdit>(*reread, "ePassphrase")->setText(kPassphrase);
    click(*reread, "bPreview");
    QList<ExchangeEntry> readBack;
    for (const PreviewRow &row : previewOf(*reread).rows())
        readBack.append(row.entry);
    // Compared without sorting: the file must keep the order in which the vault lists its entries.
    QCOMPARE(readBack, stored());
    // The exported entries are still in the vault, so reading them back finds each one there
    // already.
    QCOMPARE(column(*reread, ImportPreviewModel::kState), QStringList({"Duplicate", "Duplicate"}));
}

void TestExchangeWindow::emptyVaultOffersImportAndListReloads()
{
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    QVERIFY(m_window.child<QWidget>("pEmptyVault")->isVisible());
    const QString path = writeFile("keepassxc.csv", fixture("keepassxc.csv"));
    // The handler has to be registered before the click that opens the dialog, because that click
    // does not return until the modal dialog is closed. The bClose click at the end of the handler
    // is what lets it return.
    m_window.onModalDialog<ImportDialog>([path](ImportDialog &dialog) {
        dialog.openFile(path);
        click(dialog, "bPreview");
        click(dialog, "bImport");
        QTRY_COMPARE(page(dialog), int(ImportDialog::kReportPage));
        click(dialog, "bClose");
    });

    QTest::mouseClick(m_window.child<QPushButton>("bImportEmpty"), Qt::LeftButton);

    QTableView *grid = m_window.child<QTableView>("gPL");
    // The list is checked right after the dialog closes, with no reload asked for by the test: the
    // window has to do that itself.
    QCOMPARE(grid->model()->rowCount(), 2);
    QVERIFY(!m_window.child<QWidget>("pEmptyVault")->isVisible());
}

void TestExchangeWindow::exportFromTheMenu()
{
    QVERIFY(m_window.showLoggedIn(kEmail, kPassword));
    QAction *exportAction = m_window.child<QAction>("mExport");
    QVERIFY(m_window.child<QAction>("mImport")->isVisible());
    // Set from inside the handler through a reference. trigger() returns only when the modal
    // dialog is gone, so a flag still false afterwards means that no export dialog came up.
    bool opened = false;
    m_window.onModalDialog<ExportDialog>([&opened](ExportDialog &dialog) {
        opened = true;
        click(dialog, "bCancel");
    });
    exportAction->trigger();
    QVERIFY(opened);
}

// Supplies main() with the application object the widgets need. The moc file below has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestExchangeWindow)
#include "test_exchangewindow.moc"
