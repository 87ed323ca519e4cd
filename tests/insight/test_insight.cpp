/*
 * Checks the password estimate and the vault analysis without any window. KnownWords breaks the
 * user's own data into words that make a password easier to guess, EstimateStrength rates a
 * password against them, and HealthAnalysis applies this to a list of entries and adds the checks
 * for sharing, age and address. HealthAnalysisJob runs that analysis on another thread and answers
 * by signals, so its tests wait on the event loop while the others call straight through.
 */
#include "healthanalysis.h"
#include "healthanalysisjob.h"
#include "knownwords.h"
#include "passwordstrength.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kEmail = QStringLiteral("marguerite.okonkwo@fastmail.example");
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// By default an entry has no address and was changed 10 days before kNow, so it raises neither the
// address nor the age finding and a test sees just what it sets itself.
HealthEntry Entry(qint64 id, const QString &password, const QString &webAddress = {},
                  const QDateTime &modified = kNow.addDays(-10))
{
    return {id,
            QStringLiteral("Entry %1").arg(id),
            QStringLiteral("user%1").arg(id),
            password,
            webAddress,
            modified};
}

QList<qint64> Ids(const QList<WeakPassword> &weak)
{
    QList<qint64> ids;
    for (const WeakPassword &found : weak)
        ids.append(found.itemId);
    return ids;
}

// Many distinct passwords, so that a run takes long enough to be stopped.
QList<HealthEntry> ManyEntries(int count)
{
    // Entry 2, for instance, gets tern2Kestrel!15838. The running number keeps the passwords
    // distinct, which matters because equal ones are scored once. At 20000 entries i * 7919 stays
    // near 158 million and fits an int.
    QList<HealthEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(Entry(i, QStringLiteral("tern%1Kestrel!%2").arg(i).arg(i * 7919)));
    return entries;
}
} // namespace

class TestInsight : public QObject
{
    Q_OBJECT

private slots:
    void verdictOfPassword_data();
    void verdictOfPassword();
    void scoreFromGuesses_data();
    void scoreFromGuesses();
    void durationText_data();
    void durationText();
    void knownWordsHoldTheParts();
    void estimateIgnoresEmbeddedNul();
    void healthFindsEachKind();
    void healthSharedGroupsKeepOrder();
    void healthScoresEachPasswordOnce();
    void healthAddressCheck_data();
    void healthAddressCheck();
    void healthStopsWhenProgressSaysSo();
    void jobDeliversReportFromOtherThread();
    void jobCancelledDeliversNothing();
    void jobRestartDropsEarlierRun();
};

void TestInsight::verdictOfPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("verdict");

    const QStringList none;
    const QStringList user = {kEmail, QStringLiteral("Marguerite"), QStringLiteral("Okonkwo")};
    // The estimate rates an empty password, while HealthAnalysis leaves empty ones out of its weak
    // list.
    QTest::newRow("empty") << QString() << none << "very weak";
    QTest::newRow("common word") << "password" << none << "very weak";
    QTest::newRow("keyboard and digits") << "qwerty123" << none << "very weak";
    QTest::newRow("short mixed") << "aB3$" << none << "weak";
    QTest::newRow("season and year") << "summer2019" << none << "weak";
    QTest::newRow("two words") << "ravenlamp" << none << "fair";
    QTest::newRow("word digits symbol") << "Bluebird42!" << none << "strong";
    QTest::newRow("three words") << "purple-kettle-9" << none << "very strong";
    QTest::newRow("long passphrase") << "correcthorsebatterystaple" << user << "very strong";
    QTest::newRow("random") << "R7k!pQ2zL9#v" << user << "very strong";

    // Built from the user's e-mail: strong to a stranger, not to the user.
    QTest::newRow("local part, unknown") << "marguerite.okonkwo" << none << "very strong";
    // KnownWords holds the whole local part as a word of its own, so the verdict falls from very
    // strong to very weak.
    QTest::newRow("local part") << "marguerite.okonkwo" << user << "very weak";
    QTest::newRow("names run together") << "MargueriteOkonkwo" << user << "very weak";
    QTest::newRow("surname and year") << "okonkwo1984" << user << "weak";
    QTest::newRow("names and symbol") << "Okonkwo!Marguerite" << user << "weak";
    QTest::newRow("domain and name") << "fastmailokonkwo" << user << "very weak";
    QTest::newRow("whole address") << "margueriteokonkwo@fastmail.example" << user << "weak";
    QTest::newRow("address from e-mail only") << "okonkwo1984" << QStringList{kEmail} << "weak";

    // The entry's own title and login count too.
    QTest::newRow("title, unknown") << "harbourviewtrust" << none << "strong";
    // Matches although the title has a space and capitals that the password lacks.
    QTest::newRow("title") << "harbourviewtrust" << QStringList{QStringLiteral("Harbourview Trust")}
                           << "very weak";
    QTest::newRow("login") << "Kestrelwing" << QStringList{QStringLiteral("kestrelwing")}
                           << "very weak";
}

void TestInsight::verdictOfPassword()
{
    QFETCH(QString, password);
    QFETCH(QStringList, known);
    QFETCH(QString, verdict);

    QCOMPARE(EstimateStrength(password, KnownWords(known)).verdict(), verdict);
}

void TestInsight::scoreFromGuesses_data()
{
    QTest::addColumn<double>("guesses");
    QTest::addColumn<int>("score");

    QTest::newRow("one") << 1.0 << 0;
    // The first limit lies 5 above the power of ten: 1004 guesses score 0 and 1005 score 1. In the
    // same way an exact 1e6 or 1e10 still gets the lower score.
    QTest::newRow("below 10^3") << 1004.0 << 0;
    QTest::newRow("at 10^3") << 1005.0 << 1;
    QTest::newRow("below 10^6") << 1e6 << 1;
    QTest::newRow("above 10^6") << 1e6 + 5 << 2;
    QTest::newRow("above 10^8") << 1e8 + 5 << 3;
    QTest::newRow("below 10^10") << 1e10 << 3;
    QTest::newRow("above 10^10") << 1e10 + 5 << 4;
    QTest::newRow("huge") << 1e300 << 4;
}

void TestInsight::scoreFromGuesses()
{
    QFETCH(double, guesses);
    QFETCH(int, score);

    QCOMPARE(StrengthEstimate::FromGuesses(guesses).score, score);
}

void TestInsight::durationText_data()
{
    // The rows follow from 10,000 guesses a second: 4.2e5 / 1e4 is 42 seconds, and 1.8e7 / 1e4 is
    // 1800 seconds, or 30 minutes.
    QTest::addColumn<double>("guesses");
    QTest::addColumn<QString>("text");

    QTest::newRow("instant") << 9999.0 << "less than a second";
    QTest::newRow("one second") << 1e4 << "1 second";
    QTest::newRow("seconds") << 4.2e5 << "42 seconds";
    QTest::newRow("minutes") << 1.8e7 << "30 minutes";
    QTest::newRow("one hour") << 3.6e7 << "1 hour";
    QTest::newRow("days") << 2.592e9 << "3 days";
    QTest::newRow("months") << 1.6e11 << "6 months";
    QTest::newRow("years") << 3.2e12 << "10 years";
    QTest::newRow("centuries") << 1e20 << "centuries";
}

void TestInsight::durationText()
{
    QFETCH(double, guesses);
    QFETCH(QString, text);

    QCOMPARE(StrengthEstimate::FromGuesses(guesses).timeToGuess(), text);
}

void TestInsight::knownWordsHoldTheParts()
{
    // Words come out in lower case: the whole text first, then the two sides of the @, then the
    // single pieces. The two-letter Jo is dropped while the three-letter van and der stay, and the
    // empty string adds nothing.
    const KnownWords words({kEmail, QStringLiteral(" Jo "), QStringLiteral("Van der Berg"), {}});

    QCOMPARE(words.words(),
             QStringList({kEmail, QStringLiteral("marguerite.okonkwo"),
                          QStringLiteral("fastmail.example"), QStringLiteral("marguerite"),
                          QStringLiteral("okonkwo"), QStringLiteral("fastmail"),
                          QStringLiteral("example"), QStringLiteral("van der berg"),
                          QStringLiteral("van"), QStringLiteral("der"), QStringLiteral("berg")}));
    const std::vector<const char *> dictionary = words.dictionary();
    // The 11 words and a closing null pointer, which marks the end of the array. Index 4 is the
    // same word as in words().
    QCOMPARE(dictionary.size(), size_t(12));
    QCOMPARE(QByteArray(dictionary[4]), QByteArray("okonkwo"));
    QCOMPARE(dictionary.back(), nullptr);
}

void TestInsight::estimateIgnoresEmbeddedNul()
{
    // Read as a C string this would end after the first letter and be rated as a one-letter
    // password; the verdict shows that the rest counts.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("R7k!pQ2zL9#v");

    QCOMPARE(EstimateStrength(withNul).verdict(), QStringLiteral("very strong"));
}

void TestInsight::healthFindsEachKind()
{
    // 13 and 14 lie one second on either side of the one-year limit. 16 has no password, a blank
    // address and no date, and must raise nothing. 17 has no password either, yet the two count
    // neither as weak nor as sharing one; 17 is listed for its age and its ftp address.
    const QList<HealthEntry> entries = {
        Entry(11, QStringLiteral("R7k!pQ2zL9#v"), QStringLiteral("https://bank.example")),
        Entry(12, QStringLiteral("password"), QStringLiteral("http://forum.example")),
        Entry(13, QStringLiteral("purple-kettle-9"), QStringLiteral("www.shop.example"),
              kNow.addYears(-1).addSecs(-1)),
        Entry(14, QStringLiteral("purple-kettle-9"), QString(), kNow.addYears(-1).addSecs(1)),
        Entry(15, QStringLiteral("okonkwo1984"), QStringLiteral("HTTPS://Mail.example")),
        Entry(16, QString(), QStringLiteral("  "), QDateTime()),
        Entry(17, QString(), QStringLiteral("ftp://files.example"), kNow.addYears(-3)),
    };
    const HealthAnalysis analysis(KnownWords({kEmail}), kNow);

    const std::optional<HealthReport> report = analysis.run(entries);

    QVERIFY(report);
    QCOMPARE(Ids(report->weak), QList<qint64>({12, 15}));
    QCOMPARE(report->weak[0].strength.verdict(), QStringLiteral("very weak"));
    QCOMPARE(report->weak[1].strength.verdict(), QStringLiteral("weak"));
    QCOMPARE(report->shared, QList<QList<qint64>>({{13, 14}}));
    QCOMPARE(report->sharedEntryCount(), 2);
    QCOMPARE(report->notModified, QList<qint64>({13, 17}));
    // A blank address is left out, as with 14 and 16, but one without a scheme, as with 13, counts
    // as not https.
    QCOMPARE(report->notHttps, QList<qint64>({12, 13, 17}));
}

void TestInsight::healthSharedGroupsKeepOrder()
{
    // Entry 3 differs from 1 and 5 just in the case of a letter and so is not in their group.
    const QList<HealthEntry> entries = {
        Entry(1, QStringLiteral("Alpha-river-88")), Entry(2, QStringLiteral("Bravo-hill-51")),
        Entry(3, QStringLiteral("alpha-river-88")), Entry(4, QStringLiteral("Bravo-hill-51")),
        Entry(5, QStringLiteral("Alpha-river-88")), Entry(6, QStringLiteral("Bravo-hill-51")),
    };

    // No progress callback is given that could stop the run, so the optional is read without a
    // check.
    const HealthReport report = *HealthAnalysis({}, kNow).run(entries);

    // Groups are ordered by their first entry, and ids within a group by place in the list.
    QCOMPARE(report.shared, QList<QList<qint64>>({{1, 5}, {2, 4, 6}}));
    QCOMPARE(report.sharedEntryCount(), 5);
}

void TestInsight::healthScoresEachPasswordOnce()
{
    QList<HealthEntry> entries;
    // i % 3 gives 300 entries just three passwords. Progress counts distinct passwords and not
    // entries, so the total below is 3.
    for (int i = 0; i < 300; ++i)
        entries.append(Entry(i, QStringLiteral("shared-%1-Pw!").arg(i % 3)));
    qsizetype lastTotal = -1;
    qsizetype lastDone = -1;

    const auto report = HealthAnalysis({}, kNow).run(entries, [&](qsizetype done, qsizetype total) {
        lastDone = done;
        lastTotal = total;
        return true;
    });

    QVERIFY(report);
    QCOMPARE(lastTotal, 3);
    QCOMPARE(lastDone, 3);
    QCOMPARE(report->shared.size(), 3);
    QCOMPARE(report->shared[1].size(), 100);
}

void TestInsight::healthAddressCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("https");

    QTest::newRow("https") << "https://bank.example/login" << true;
    QTest::newRow("upper case") << "HTTPS://BANK.EXAMPLE" << true;
    QTest::newRow("leading blank") << "  https://bank.example" << true;
    QTest::newRow("http") << "http://bank.example" << false;
    QTest::newRow("no scheme") << "www.bank.example" << false;
    // The scheme has to open the address; finding it further on is not enough.
    QTest::newRow("https later in text") << "http://x.example/?to=https://y" << false;
    QTest::newRow("scheme without slashes") << "https:bank.example" << false;
}

void TestInsight::healthAddressCheck()
{
    QFETCH(QString, address);
    QFETCH(bool, https);

    QCOMPARE(HealthAnalysis::IsHttps(address), https);
}

void TestInsight::healthStopsWhenProgressSaysSo()
{
    int calls = 0;

    // The first call returns 1 < 2, true, and the second 2 < 2, false. That stops the run: there
    // is no third call, and an empty optional comes back instead of a partial report.
    const auto report = HealthAnalysis({}, kNow).run(
        ManyEntries(500), [&](qsizetype, qsizetype) { return ++calls < 2; });

    QVERIFY(!report);
    QCOMPARE(calls, 2);
}

void TestInsight::jobDeliversReportFromOtherThread()
{
    HealthAnalysisJob job;
    QSignalSpy finished(&job, &HealthAnalysisJob::finished);
    QSignalSpy progressed(&job, &HealthAnalysisJob::progressed);
    // One weak password among 201 distinct ones, so both the id list and the final progress are
    // known exactly.
    const QList<HealthEntry> entries = ManyEntries(200) + QList{Entry(900, QStringLiteral("1234"))};

    job.start(HealthAnalysis({}, kNow), entries);

    // No events have been processed yet, so start() itself must mark the job as running.
    QVERIFY(job.isRunning());
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!job.isRunning());
    QCOMPARE(Ids(finished[0][0].value<HealthReport>().weak), QList<qint64>({900}));
    QVERIFY(!progressed.isEmpty());
    QCOMPARE(progressed.last(), QList<QVariant>({qsizetype(201), qsizetype(201)}));
}

void TestInsight::jobCancelledDeliversNothing()
{
    HealthAnalysisJob job;
    QSignalSpy finished(&job, &HealthAnalysisJob::finished);
    QSignalSpy progressed(&job, &HealthAnalysisJob::progressed);

    job.start(HealthAnalysis({}, kNow), ManyEntries(20000));
    job.cancel();

    QVERIFY(!job.isRunning());
    // Keeps the event loop running for 200 ms, so that anything still queued has the chance to
    // show up before progressed is checked.
    QVERIFY(!finished.wait(200));
    QVERIFY(progressed.isEmpty());
}

void TestInsight::jobRestartDropsEarlierRun()
{
    HealthAnalysisJob job;
    QSignalSpy finished(&job, &HealthAnalysisJob::finished);

    job.start(HealthAnalysis({}, kNow), ManyEntries(20000));
    // A second start needs no cancel() before it; it replaces the run in progress.
    job.start(HealthAnalysis({}, kNow), {Entry(7, QStringLiteral("abc"))});

    QTRY_COMPARE(finished.size(), 1);
    // Gives a late report of the first run time to arrive, which would show as a second signal.
    QVERIFY(!finished.wait(200));
    QCOMPARE(Ids(finished[0][0].value<HealthReport>().weak), QList<qint64>({7}));
}

// A QCoreApplication is enough: there are no widgets, yet the job's signals need an event loop.
QTEST_GUILESS_MAIN(TestInsight)
#include "test_insight.moc"
