/*
 * Runs whole imports from CSV bytes to a real server and compares three views of the result: the
 * report, the entries read back, and in one test the values that crossed the wire. A CSV becomes
 * records, the records and the current vault become a preview, and the preview's rows are sent by
 * an ImportThread whose report is read after it ends. Progress handlers cancel the run or kill the
 * server at a known entry, so partial results can be worked out exactly. Each test starts with a
 * fresh account on a shared server, which init restarts if a test left it stopped. The last tests
 * check only the report's wording.
 */
#include "csvformat.h"
#include "csvreader.h"
#include "dm_database.h"
#include "frametap.h"
#include "importmapper.h"
#include "importpreview.h"
#include "importreporttext.h"
#include "importrunner.h"
#include "importthread.h"
#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "vaultentries.h"
#include "vaultexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kPassword = QStringLiteral("Correct Horse 1");
// A fixed moment handed to the mapper, so reading the same CSV twice in a test gives equal
// records.
const QDateTime kNow(QDate(2026, 3, 4), QTime(5, 6, 7, 8));

void pointSettingsAt(const QString &host, quint16 port)
{
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerIP), host);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerPort),
                      QString::number(port));
}

// The header alone decides the layout: it is recognised first, and the mapping found for it is
// then applied to the rows. Unreadable CSV aborts the program, since QVERIFY returns without a
// value and cannot be used in a function that returns one.
QList<ImportRecord> recordsOf(const QByteArray &csv)
{
    const Fallible<CsvDocument> document = CsvReader::read(csv);
    if (!document.ok())
        qFatal("unreadable: %s", qPrintable(document.error()));
    const QStringList &header = document.value().header;
    return ImportMapper::map(document.value(),
                             CsvFormats::mapping(CsvFormats::recognise(header), header), kNow);
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(KELDRONA_EXCHANGE_FIXTURES "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", name);
    return file.readAll();
}

// Our own layout with entries "Entry 1" to "Entry count", all storable.
QByteArray numberedEntries(int count)
{
    QByteArray csv = "title,username,password,url,notes,group,favourite,entry_date\r\n";
    for (int i = 1; i <= count; ++i)
        csv += QStringLiteral("Entry %1,user%1,pw%1,https://%1.example,note %1,Work,No,"
                              "2025-06-01T12:00:00.000Z\r\n")
                   .arg(i)
                   .toUtf8();
    return csv;
}

QStringList titlesOf(const QList<ExchangeEntry> &entries)
{
    QStringList titles;
    for (const ExchangeEntry &entry : entries)
        titles.append(entry.title);
    return titles;
}

// Keeps the order of the preview, which is also the order of sending. Tests cut this list with
// mid() to say which entries come before a stop and which after.
QList<ExchangeEntry> chosenEntries(const QList<PreviewRow> &preview)
{
    QList<ExchangeEntry> entries;
    for (const PreviewRow &row : preview)
        if (row.selected)
            entries.append(row.entry);
    return entries;
}

// The server lists entries in an order of its own.
QList<ExchangeEntry> byTitle(QList<ExchangeEntry> entries)
{
    // Titles are compared as text, so "Entry 10" comes before "Entry 2"; that does no harm as both
    // sides of a comparison are sorted this way. Entries with equal titles would have no fixed
    // order, so the lists need distinct titles.
    std::sort(entries.begin(), entries.end(),
              [](const ExchangeEntry &a, const ExchangeEntry &b) { return a.title < b.title; });
    return entries;
}

} // namespace

// Lets a report travel in a QVariant, which the data table of reportInWords needs. It has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ImportReport)

class TestTransfer : public QObject
{
    Q_OBJECT

private:
    // A fresh verified account, logged in on m_database.
    void logInFreshAccount();
    QList<PreviewRow> previewOf(const QByteArray &csv);
    ImportReport runInThread(const QList<PreviewRow> &preview,
                             const std::function<void(ImportRunner &, int)> &onProgress = {},
                             int window = ImportRunner::kWindow);

    TestServer m_server;
    RawClient m_raw;
    QTemporaryDir m_settingsDir;
    // Replaced for each test by logInFreshAccount, so no session is carried from one test to the
    // next.
    std::unique_ptr<TdmDatabase> m_database;
    std::optional<TestAccount> m_account;
    // Counts up over the whole run, because the server is shared and an address registered by an
    // earlier test is taken.
    int m_nextEmail = 1;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void reachesServerExactly();
    void reportSortsEveryRow();
    void secondImportStoresNothingNew();
    void cancelHalfWayLeavesWholeEntries_data();
    void cancelHalfWayLeavesWholeEntries();
    void lostConnectionStopsWithReport_data();
    void lostConnectionStopsWithReport();
    void serverErrorMidWindowReportsWhatWasStored();
    void unreachableServerStoresNothing();
    void exportNeedsTheLoginPassword();
    void wrongPasswordKeepsSession();
    void reportInWords_data();
    void reportInWords();
    void reportDetailsByTitle();
};

void TestTransfer::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    SetSettingsDirectoryForTesting(m_settingsDir.path());
    QVERIFY(m_server.start());
}

void TestTransfer::init()
{
    // unreachableServerStoresNothing leaves the server stopped, and a test that fails after
    // killing it may do so too.
    if (!m_server.isRunning())
        QVERIFY(m_server.restartOnSamePort());
    // Written again for each test, since reachesServerExactly leaves the settings pointing at a
    // tap that no longer exists.
    pointSettingsAt(m_server.host(), m_server.port());
    logInFreshAccount();
}

void TestTransfer::cleanupTestCase()
{
    // Ends the last session before the settings directory is given up, while the server is still
    // running.
    m_database.reset();
    SetSettingsDirectoryForTesting(QString());
}

void TestTransfer::logInFreshAccount()
{
    const QString email = QStringLiteral("transfer.%1@example.com").arg(m_nextEmail++);
    // A server restarted by the last test closed the earlier connection.
    m_raw.disconnect();
    QVERIFY(m_raw.connectTo(m_server.host(), m_server.port()));
    m_account =
        TestAccount::createVerified(m_raw, m_server, email, EncodeLoginPassword(email, kPassword));
    QVERIFY(m_account);
    m_database = std::make_unique<TdmDatabase>();
    QVERIFY(m_database->LoginSuccessful(email, kPassword));
}

// Reads the vault at the moment of the call, and that is how duplicates are found. After an import
// the preview has to be built again, because an older one still has the stored rows selected.
QList<PreviewRow> TestTransfer::previewOf(const QByteArray &csv)
{
    return ImportPreview::build(recordsOf(csv), VaultEntries::read(*m_database));
}

// Runs the import to its end and returns the report. The window is how many entries may be under
// way without a reply. The handler is called on the import's thread while the caller is blocked in
// wait(), so it may touch the runner but must not use QVERIFY or the database.
ImportReport TestTransfer::runInThread(const QList<PreviewRow> &preview,
                                       const std::function<void(ImportRunner &, int)> &onProgress,
                                       int window)
{
    ImportThread thread(*m_database, preview, window);
    // An empty std::function throws when called, so the signal is connected only if a handler was
    // given.
    if (onProgress)
        // Direct: runs on the import's thread, between two entries.
        connect(
            &thread.runner(), &ImportRunner::progressed, &thread.runner(),
            [&thread, onProgress](int stored) { onProgress(thread.runner(), stored); },
            Qt::DirectConnection);
    // Started after the connect, so the handler does not miss the first replies.
    thread.begin();
    // The run needs nothing of this thread's event loop.
    if (!thread.wait(QDeadlineTimer(60000)))
        qFatal("the import did not finish");
    return thread.report();
}

void TestTransfer::reachesServerExactly()
{
    // Built before the tap is in place, so the preview's own reading of the vault goes straight to
    // the server.
    const QList<PreviewRow> preview = previewOf(fixture("keepassxc.csv"));
    FrameTap tap(m_server.host(), m_server.port());
    pointSettingsAt(QStringLiteral("127.0.0.1"), tap.port());
    m_database->dbConnectionSet = false; // take the tap's address

    const ImportReport report = runInThread(preview);

    QVERIFY2(report.stopError.isEmpty(), qPrintable(report.stopError));
    QList<QJsonArray> expected;
    // The values stand in the order of piCreateNew's parameters, with 0 as the id of an entry yet
    // to be made. The password is expected scrambled and the date encoded, as they travel; a
    // change to either form shows here even if client and server still agree with each other.
    for (const ExchangeEntry &e : chosenEntries(preview))
        expected.append({0, m_account->userId, e.groupId, e.title, e.login, EncryptText(e.password),
                         e.url, e.note, encodeDateTime(e.entryDate), e.favourite});
    // Guards the comparison below, which would also pass with two empty lists.
    QCOMPARE(expected.size(), 2);
    QCOMPARE(tap.executedValues(QStringLiteral("piCreateNew")), expected);
    QCOMPARE(byTitle(VaultEntries::read(*m_database)), byTitle(chosenEntries(preview)));
}

// Each row of the file has to land in exactly one list of the report: sent and confirmed, left out
// by the user, or not storable. notStored is for rows a stopped run did not get to, so it stays
// empty in a complete one.
void TestTransfer::reportSortsEveryRow()
{
    QList<PreviewRow> preview = previewOf(fixture("bitwarden.csv"));
    // Shop is a ready row the user leaves out.
    for (PreviewRow &row : preview)
        if (row.entry.title == QLatin1StringView("Shop"))
            row.selected = false;

    const ImportReport report = runInThread(preview);

    QCOMPARE(report.stored, QStringList({QStringLiteral("Intranet")}));
    QCOMPARE(report.skipped, QStringList({QStringLiteral("Shop")}));
    // A card is no login; the euro sign cannot be scrambled.
    QCOMPARE(report.refused, QStringList({QStringLiteral("Visa"), QStringLiteral("Airline")}));
    QVERIFY(report.notStored.isEmpty());
    QVERIFY(!report.cancelled);
    QCOMPARE(titlesOf(VaultEntries::read(*m_database)), QStringList({QStringLiteral("Intranet")}));
}

// The duplicates are recognised by the second preview and not by the server, so its rows arrive
// unselected and are reported as skipped.
void TestTransfer::secondImportStoresNothingNew()
{
    const QByteArray csv = fixture("keepassxc.csv");
    const ImportReport first = runInThread(previewOf(csv));
    QCOMPARE(first.stored.size(), 2);

    const QList<PreviewRow> again = previewOf(csv);
    const ImportReport second = runInThread(again);

    QVERIFY(second.stored.isEmpty());
    QCOMPARE(second.skipped, first.stored);
    QCOMPARE(VaultEntries::read(*m_database).size(), 2);
}

void TestTransfer::cancelHalfWayLeavesWholeEntries_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("each waits for the one before") << 1;
    QTest::newRow("four sent ahead") << 4;
}

// A cancel in the third reply's handler stops further sending, but window - 1 entries are already
// on their way. With a window of 1 that keeps 3 of 10 entries; with 4, entries 4 to 6 had been
// sent after the first replies, so 3 + 4 - 1 = 6 are kept and 4 are not stored.
void TestTransfer::cancelHalfWayLeavesWholeEntries()
{
    QFETCH(int, window);
    const QByteArray csv = numberedEntries(10);
    const QList<PreviewRow> preview = previewOf(csv);

    const ImportReport report = runInThread(
        preview,
        [](ImportRunner &runner, int stored) {
            if (stored == 3)
                runner.cancel();
        },
        window);

    // Nothing is sent after the cancel; what was sent before it is stored.
    const int kept = 3 + window - 1;
    QVERIFY(report.cancelled);
    QVERIFY(report.stopError.isEmpty());
    QCOMPARE(report.stored, titlesOf(chosenEntries(preview).mid(0, kept)));
    QCOMPARE(report.notStored, titlesOf(chosenEntries(preview).mid(kept)));
    // Whole entries only: each stored one equals its row in every field.
    QCOMPARE(byTitle(VaultEntries::read(*m_database)),
             byTitle(chosenEntries(preview).mid(0, kept)));

    // Running the file again stores the rest, and nothing twice.
    const ImportReport rest = runInThread(previewOf(csv));
    QCOMPARE(rest.stored, report.notStored);
    QCOMPARE(rest.skipped, report.stored);
    QCOMPARE(byTitle(VaultEntries::read(*m_database)), byTitle(chosenEntries(preview)));
}

void TestTransfer::lostConnectionStopsWithReport_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("each waits for the one before") << 1;
    QTest::newRow("four sent ahead") << 4;
}

void TestTransfer::lostConnectionStopsWithReport()
{
    QFETCH(int, window);
    const QByteArray csv = numberedEntries(10);
    const QList<PreviewRow> preview = previewOf(csv);
    // Fetched before the run, so the handler on the import's thread only needs a number and does
    // not touch m_server.
    const qint64 serverProcess = m_server.processId();

    const ImportReport report = runInThread(
        preview,
        [serverProcess](ImportRunner &, int stored) {
            if (stored == 2)
                ::kill(static_cast<pid_t>(serverProcess), SIGKILL);
        },
        window);

    QVERIFY(!report.cancelled);
    QVERIFY(!report.stopError.isEmpty());
    QVERIFY(!report.sessionEnded);
    // Replies already on their way may still be read; no entry sent after
    // the second reply can be among them beyond the window.
    const qsizetype stored = report.stored.size();
    // With a window of 1 exactly 2 entries can be confirmed. With 4, the first reply let the fifth
    // entry go out before the second reply killed the server, so between 2 and 5 are confirmed: 2
    // + 4 - 1 = 5.
    QVERIFY2(stored >= 2 && stored <= 2 + window - 1, qPrintable(QString::number(stored)));
    QCOMPARE(report.stored, titlesOf(chosenEntries(preview).mid(0, stored)));
    QCOMPARE(report.notStored, titlesOf(chosenEntries(preview).mid(stored)));

    QVERIFY(m_server.restartOnSamePort());
    const QStringList onServer = titlesOf(VaultEntries::read(*m_database));
    // An entry whose reply was lost may be stored: the next preview finds it.
    for (const QString &title : report.stored)
        QVERIFY(onServer.contains(title));
    // notStored means "not confirmed", so it may hold entries the server did store before it died.
    // Only those truly absent from the server may be sent by the next run; the others have to be
    // found as duplicates.
    QStringList missing;
    for (const QString &title : report.notStored)
        if (!onServer.contains(title))
            missing.append(title);
    const ImportReport rest = runInThread(previewOf(csv));
    QCOMPARE(rest.stored, missing);
    QCOMPARE(byTitle(VaultEntries::read(*m_database)), byTitle(chosenEntries(preview)));
}

void TestTransfer::serverErrorMidWindowReportsWhatWasStored()
{
    // The group is changed after the preview was built, so the row stays selected and the refusal
    // comes from the server.
    QList<PreviewRow> preview = previewOf(numberedEntries(10));
    // The server refuses the fourth entry; the three sent after it are
    // stored all the same, and nothing is sent after the refusal.
    preview[3].entry.groupId = 7;

    const ImportReport report = runInThread(preview, {}, 4);

    QCOMPARE(report.stopError, QStringLiteral("GroupID must be 100, 101 or 102"));
    QVERIFY(!report.sessionEnded);
    QVERIFY(!report.cancelled);
    const QStringList titles = titlesOf(chosenEntries(preview));
    // Entries 1 to 3 are confirmed, and their replies let 5, 6 and 7 go out before the refusal of
    // 4 is read. Stored are therefore 1, 2, 3, 5, 6 and 7, and not stored are 4, 8, 9 and 10.
    const QStringList stored = titles.mid(0, 3) + titles.mid(4, 3);
    QCOMPARE(report.stored, stored);
    QCOMPARE(report.notStored, QStringList({titles.at(3)}) + titles.mid(7));
    QList<ExchangeEntry> expected = chosenEntries(preview).mid(0, 3);
    expected += chosenEntries(preview).mid(4, 3);
    QCOMPARE(byTitle(VaultEntries::read(*m_database)), byTitle(expected));
}

void TestTransfer::unreachableServerStoresNothing()
{
    const QList<PreviewRow> preview = previewOf(numberedEntries(2));
    // Stopped only after the preview, which still needs the server to read the vault.
    m_server.stop();

    const ImportReport report = runInThread(preview);

    QCOMPARE(report.stopError, QString::fromLatin1(kImportUnreachableMessage));
    QVERIFY(report.stored.isEmpty());
    QCOMPARE(report.notStored, titlesOf(chosenEntries(preview)));
}

// A session that is already logged in is not enough for an export: the password has to be given
// again, and a wrong one returns an error and no entries.
void TestTransfer::exportNeedsTheLoginPassword()
{
    const QList<PreviewRow> preview = previewOf(fixture("keepassxc.csv"));
    runInThread(preview);

    const Fallible<QList<ExchangeEntry>> refused =
        VaultExport::read(*m_database, QStringLiteral("not the password"));
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error(), QString::fromLatin1(kWrongLoginPasswordMessage));

    const Fallible<QList<ExchangeEntry>> given = VaultExport::read(*m_database, kPassword);
    QVERIFY2(given.ok(), qPrintable(given.error()));
    QCOMPARE(byTitle(given.value()), byTitle(chosenEntries(preview)));
}

// The wrong password is tried first, so the right one also shows that a failed check does not
// spoil the next.
void TestTransfer::wrongPasswordKeepsSession()
{
    QVERIFY(!m_database->PasswordMatches(QStringLiteral("not the password")));
    QVERIFY(m_database->PasswordMatches(kPassword));
    // The check's own sessions came and went; the one in use still works.
    QVERIFY(VaultEntries::read(*m_database).isEmpty());
    QVERIFY(m_database->ud.LoggedIn);
}

void TestTransfer::reportInWords_data()
{
    QTest::addColumn<ImportReport>("report");
    QTest::addColumn<QString>("summary");
    const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList one{QStringLiteral("c")};

    // The fields are filled by position: stored, skipped, refused, notStored, cancelled,
    // stopError, sessionEnded. The first four have the same type, so a swap would compile and show
    // only in the counts of the summary.
    ImportReport complete{two, one, one, {}, false, {}, false};
    QTest::newRow("complete") << complete
                              << "The import is complete: 2 stored, 1 skipped, 1 refused.";
    ImportReport cancelled{one, {}, {}, two, true, {}, false};
    QTest::newRow("cancelled")
        << cancelled << "The import was cancelled: 1 stored, 0 skipped, 0 refused, 2 not stored.";
    ImportReport stopped{{}, {}, one, two, false, QStringLiteral("Connection lost."), false};
    QTest::newRow("stopped") << stopped
                             << "The import stopped: Connection lost.\n0 stored, 0 skipped, 1 "
                                "refused, 2 not stored.\nImport the file again to store the rest: "
                                "entries already stored are skipped as duplicates.";
    // This stop text has no full stop and the summary adds one, while "Connection lost." above
    // must not end up with two.
    ImportReport ended{one, {}, {}, two, false, QStringLiteral("not logged in: log in again"),
                       true};
    QTest::newRow("stopped by a text without a full stop")
        << ended
        << "The import stopped: not logged in: log in again.\n1 stored, 0 skipped, 0 refused, 2 "
           "not stored.\nImport the file again to store the rest: entries already stored are "
           "skipped as duplicates.";
}

void TestTransfer::reportInWords()
{
    QFETCH(ImportReport, report);
    QFETCH(QString, summary);
    QCOMPARE(ImportReportText::summary(report), summary);
}

// Lists without entries get no heading, so "Skipped" does not appear, and a blank line separates
// those that do. An entry without a title is still listed, under a placeholder, so that the lines
// match the count in the heading.
void TestTransfer::reportDetailsByTitle()
{
    const ImportReport report{
        {QStringLiteral("Mail")}, {}, {QString(), QStringLiteral("Bank")}, {}, false, {}, false};
    QCOMPARE(ImportReportText::details(report),
             QStringLiteral("Stored (1):\n  Mail\n\nRefused (2):\n  (no title)\n  Bank\n"));
}

QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
