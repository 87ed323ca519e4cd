/*
 * Exercises the helpers that windows share: a command runner that turns exceptions into messages,
 * questions answered from a script, a replaceable clock, and a lock request that waits while
 * guards exist. Tests that expect messages create a ScriptedMessages before the command and read
 * back what it recorded. The lock tests count calls of the requested function and turn the event
 * loop, because a lock let go by the end of a guard runs from there.
 */
#include "clock.h"
#include "commandrunner.h"
#include "lockinhibitor.h"
#include "messages.h"
#include "scriptedmessages.h"
#include "settingswriteerror.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <stdexcept>

class TestUiCommon : public QObject
{
    Q_OBJECT

private slots:
    void commandErrorReachesTheReport_data();
    void commandErrorReachesTheReport();
    void abortedCommandEndsSilently();
    void commandStartedInsideAnotherIsIgnored();
    void runnerRunsAgainAfterAnError();
    void questionsTakeScriptedAnswersInOrder();
    void unscriptedQuestionFailsTheTest();
    void clockFallsBackToTheSystem();
    void lockRunsAtOnceWhenNothingInhibits();
    void lockWaitsForTheLastGuard();
    void lockWaitsAgainForAGuardStartedMeanwhile();
    void cancelledLockDoesNotRun();
    void guardEndedOnAWorkerThreadLocksOnTheOwnThread();
};

// The number picks the exception thrown in the test body: 0 a std::runtime_error, 1 a
// SettingsWriteError, anything else a plain int. The rows here and the ifs there must change
// together.
void TestUiCommon::commandErrorReachesTheReport_data()
{
    QTest::addColumn<int>("errorKind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("runtime error") << 0 << QStringLiteral("Connection refused by the peer");
    QTest::newRow("settings write") << 1 << QStringLiteral("Unable to write to /x/morvalekd.cpf");
    QTest::newRow("not a std::exception") << 2 << QStringLiteral("An unknown error occurred.");
}

void TestUiCommon::commandErrorReachesTheReport()
{
    QFETCH(int, errorKind);
    QFETCH(QString, expected);
    ScriptedMessages messages;
    CommandRunner runner;
    bool reachedEnd = false;

    runner.run([&] {
        if (errorKind == 0)
            throw std::runtime_error("Connection refused by the peer");
        if (errorKind == 1)
            throw SettingsWriteError(QStringLiteral("/x/morvalekd.cpf"));
        // An int has no what() to quote, so the runner can only report its general text.
        throw 42;
        reachedEnd = true;
    });

    QVERIFY(!reachedEnd);
    QCOMPARE(messages.shown().size(), 1);
    QCOMPARE(messages.shown().first().kind, MessageKind::Error);
    QCOMPARE(messages.shown().first().text, expected);
    // The running state must end on the exception path too, or the runner would ignore the
    // commands that follow.
    QVERIFY(!runner.isRunning());
}

void TestUiCommon::abortedCommandEndsSilently()
{
    ScriptedMessages messages;
    CommandRunner runner;
    bool afterAbort = false;

    runner.run([&] {
        ShowMessage(QStringLiteral("No data in the list."));
        // Nothing after this call runs, and the runner adds no message of its own: the only text
        // recorded is the one shown before it.
        AbortCommand();
        afterAbort = true;
    });

    QVERIFY(!afterAbort);
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("No data in the list.")});
    QCOMPARE(messages.shown().first().kind, MessageKind::Information);
}

void TestUiCommon::commandStartedInsideAnotherIsIgnored()
{
    ScriptedMessages messages;
    CommandRunner runner;
    int innerRuns = 0;

    // The inner call comes while the outer command is still running on the same runner. It is
    // dropped, not queued: innerRuns is still 0 after the outer command has returned.
    runner.run([&] { runner.run([&] { ++innerRuns; }); });

    QCOMPARE(innerRuns, 0);
    QVERIFY(messages.shown().isEmpty());
}

void TestUiCommon::runnerRunsAgainAfterAnError()
{
    ScriptedMessages messages;
    CommandRunner runner;
    int runs = 0;

    // The exception stays inside run(), so the test reaches the second command, which must run
    // normally.
    runner.run([] { throw std::runtime_error("first"); });
    runner.run([&] { ++runs; });

    QCOMPARE(runs, 1);
}

void TestUiCommon::questionsTakeScriptedAnswersInOrder()
{
    ScriptedMessages messages;
    // Answers are used up in the order given: true goes to the first question and false to the
    // second.
    messages.setNextAnswers({true, false});

    QVERIFY(AskYesNo(QStringLiteral("Exit Morvale Keldrona?"), MessageKind::Confirmation));
    QVERIFY(!AskYesNo(QStringLiteral("Delete it now?"), MessageKind::Warning, DefaultAnswer::No));

    QCOMPARE(messages.shown().size(), 2);
    QCOMPARE(messages.shown().at(0).kind, MessageKind::Confirmation);
    QVERIFY(messages.shown().at(0).question);
    QCOMPARE(messages.shown().at(1).defaultAnswer, DefaultAnswer::No);
    QCOMPARE(messages.unscriptedQuestions(), 0);
}

void TestUiCommon::unscriptedQuestionFailsTheTest()
{
    ScriptedMessages messages;

    // The expected failure is raised inside AskYesNo, so this has to stand before the call.
    // Continue lets the test go on to check that the answer was no and that one question was
    // counted.
    QEXPECT_FAIL("", "a question without a scripted answer fails the test", Continue);
    const bool answer =
        AskYesNo(QStringLiteral("Exit Morvale Keldrona?"), MessageKind::Confirmation);
    // Had nothing failed above, this check would count as an unexpected pass.
    QVERIFY(!answer);
    QCOMPARE(messages.unscriptedQuestions(), 1);
}

void TestUiCommon::clockFallsBackToTheSystem()
{
    SetClockForTesting([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    QCOMPARE(CurrentDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // An empty function brings back the system clock. It also keeps the fixed time from reaching
    // tests that run later in the same process.
    SetClockForTesting({});
    // The two readings are taken one after the other and may fall on either side of a second,
    // hence the tolerance of 1.
    QVERIFY(qAbs(CurrentDateTime().secsTo(QDateTime::currentDateTime())) <= 1);
}

void TestUiCommon::lockRunsAtOnceWhenNothingInhibits()
{
    LockInhibitor inhibitor;
    int locks = 0;

    // With no guard alive the function runs inside requestLock itself, so the count is checked
    // without turning the event loop.
    inhibitor.requestLock([&] { ++locks; });

    QCOMPARE(locks, 1);
    QVERIFY(!inhibitor.isHeld());
}

void TestUiCommon::lockWaitsForTheLastGuard()
{
    LockInhibitor inhibitor;
    int locks = 0;
    // Held by pointer so that reset() ends each guard at a chosen step, not at the end of the
    // scope.
    auto importing = std::make_unique<LockInhibitor::Guard>(inhibitor);
    auto exporting = std::make_unique<LockInhibitor::Guard>(inhibitor);

    // Two requests during the same wait must lead to one lock: the count ends at 1, not 2.
    inhibitor.requestLock([&] { ++locks; });
    inhibitor.requestLock([&] { ++locks; });
    importing.reset();
    // Gives a lock posted too early, by the end of the first of two guards, the chance to run and
    // be noticed.
    QCoreApplication::processEvents();
    QCOMPARE(locks, 0);
    QVERIFY(inhibitor.isHeld());

    exporting.reset();
    QCOMPARE(locks, 0); // not inside the guard's destructor
    QTRY_COMPARE(locks, 1);
    QVERIFY(!inhibitor.isHeld());
}

void TestUiCommon::lockWaitsAgainForAGuardStartedMeanwhile()
{
    LockInhibitor inhibitor;
    int locks = 0;
    auto first = std::make_unique<LockInhibitor::Guard>(inhibitor);
    inhibitor.requestLock([&] { ++locks; });

    first.reset();
    // This guard starts after the first has ended but before the event loop has run the lock. The
    // lock must look again when its turn comes, find the new guard and go on waiting.
    auto second = std::make_unique<LockInhibitor::Guard>(inhibitor);
    QCoreApplication::processEvents();
    QCOMPARE(locks, 0);

    second.reset();
    QTRY_COMPARE(locks, 1);
}

void TestUiCommon::cancelledLockDoesNotRun()
{
    LockInhibitor inhibitor;
    int locks = 0;
    auto guard = std::make_unique<LockInhibitor::Guard>(inhibitor);
    inhibitor.requestLock([&] { ++locks; });

    // The request is withdrawn while the guard is still alive, so the guard's end finds nothing to
    // run. The loop is turned afterwards to catch a lock that runs all the same.
    inhibitor.cancelPendingLock();
    guard.reset();
    QCoreApplication::processEvents();

    QCOMPARE(locks, 0);
}

void TestUiCommon::guardEndedOnAWorkerThreadLocksOnTheOwnThread()
{
    LockInhibitor inhibitor;
    QThread *lockedOn = nullptr;
    auto guard = std::make_unique<LockInhibitor::Guard>(inhibitor);
    inhibitor.requestLock([&] { lockedOn = QThread::currentThread(); });

    // The guard is destroyed on the worker, yet the function must run on the thread that created
    // the inhibitor. While wait() blocks, that thread handles no events, so the lock gets its turn
    // only in QTRY_VERIFY below.
    std::unique_ptr<QThread> worker(QThread::create([&] { guard.reset(); }));
    worker->start();
    QVERIFY(worker->wait(5000));

    QTRY_VERIFY(lockedOn != nullptr);
    QCOMPARE(lockedOn, QThread::currentThread());
}

QTEST_MAIN(TestUiCommon)
#include "test_uicommon.moc"
