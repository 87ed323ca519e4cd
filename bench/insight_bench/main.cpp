// Prints what the strength meter costs per keystroke and how long the health
// analysis takes, each beside its goal. The analysis runs as the window runs
// it, on its own thread, while this thread's event loop ticks every 10 ms:
// the longest gap between ticks is the stall a user would feel.

#include "healthanalysis.h"
#include "healthanalysisjob.h"
#include "passwordstrength.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr double kKeystrokeGoalMs = 5;
constexpr double kAnalysisGoalMs = 2000;
constexpr int kAnalysisGoalEntries = 10000;
constexpr double kStallGoalMs = 100;
constexpr int kTypedPasswords = 20;
// Each keystroke is timed this often and its fastest time kept, so that a
// moment when the shared machine ran something else does not count.
constexpr int kRepeats = 5;

const QString kEmail = QStringLiteral("marguerite.okonkwo@fastmail.example");

KnownWords UserWords()
{
    return KnownWords({kEmail, QStringLiteral("Marguerite"), QStringLiteral("Okonkwo")});
}

QString RandomPassword(QRandomGenerator &random, int length)
{
    static const QString alphabet =
        QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#$%&*+-=?@");
    QString password;
    for (int i = 0; i < length; ++i)
        password.append(alphabet.at(random.bounded(alphabet.size())));
    return password;
}

// What people choose besides generated passwords: words, names, years.
QString ChosenPassword(QRandomGenerator &random, int serial)
{
    static const QStringList words = {QStringLiteral("summer"),     QStringLiteral("dragon"),
                                      QStringLiteral("Kettle"),     QStringLiteral("orbit"),
                                      QStringLiteral("marguerite"), QStringLiteral("Falcon")};
    return words.at(random.bounded(words.size())) + QString::number(serial) +
           (random.bounded(2) ? QStringLiteral("!") : QString());
}

struct Keystrokes
{
    double meanMs = 0;
    double worstMs = 0;
};

// Each prefix of the password is estimated as the field would on each key.
Keystrokes TimeTyping(const QList<QString> &passwords)
{
    const KnownWords words = UserWords();
    Keystrokes result;
    int keys = 0;
    double totalMs = 0;
    for (const QString &password : passwords) {
        for (qsizetype length = 1; length <= password.size(); ++length) {
            double ms = 1e9;
            for (int repeat = 0; repeat < kRepeats; ++repeat) {
                QElapsedTimer timer;
                timer.start();
                EstimateStrength(password.left(length), words);
                ms = std::min(ms, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
            result.worstMs = std::max(result.worstMs, ms);
            totalMs += ms;
            ++keys;
        }
    }
    result.meanMs = totalMs / keys;
    return result;
}

void ReportTyping(const char *what, int length, const QList<QString> &passwords)
{
    const Keystrokes keys = TimeTyping(passwords);
    std::printf("meter, %-22s %3d chars: %6.3f ms mean, %6.3f ms worst per keystroke "
                "(goal: under %.0f ms) %s\n",
                what, length, keys.meanMs, keys.worstMs, kKeystrokeGoalMs,
                keys.worstMs < kKeystrokeGoalMs ? "met" : "NOT MET");
}

void BenchMeter()
{
    QRandomGenerator random(20261216);
    for (int length : {8, 31, 100}) {
        QList<QString> generated;
        for (int i = 0; i < kTypedPasswords; ++i)
            generated.append(RandomPassword(random, length));
        ReportTyping("generated", length, generated);
        QString typed;
        while (typed.size() < length)
            typed += QStringLiteral("okonkwo1984summer");
        ReportTyping("e-mail, words, years", length, {typed.left(length)});
        ReportTyping("one key held down", length, {QString(length, QLatin1Char('a'))});
    }
}

// Half the entries have a password of their own, the other half share one
// of a pool of passwords, ten entries to each.
QList<HealthEntry> Vault(int count)
{
    QRandomGenerator random(count);
    const QDateTime now = QDateTime::currentDateTime();
    QList<QString> sharedPool;
    for (int i = 0; i < count / 20; ++i)
        sharedPool.append(i % 2 ? RandomPassword(random, 14) : ChosenPassword(random, i));
    QList<HealthEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool shares = i % 2;
        const QString password = shares  ? sharedPool.at(random.bounded(sharedPool.size()))
                                 : i % 4 ? RandomPassword(random, 8 + random.bounded(17))
                                         : ChosenPassword(random, i);
        entries.append({i + 1, QStringLiteral("Site %1").arg(i),
                        QStringLiteral("user%1@example.org").arg(i), password,
                        i % 3 ? QStringLiteral("https://site%1.example").arg(i)
                              : QStringLiteral("http://site%1.example").arg(i),
                        now.addDays(-random.bounded(800))});
    }
    return entries;
}

void BenchAnalysis(int count)
{
    const QList<HealthEntry> entries = Vault(count);
    HealthAnalysisJob job;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    HealthReport report;
    QObject::connect(&job, &HealthAnalysisJob::finished, [&](const HealthReport &found) {
        report = found;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    job.start(HealthAnalysis(UserWords(), QDateTime::currentDateTime()), entries);
    loop.exec();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("analysis, %6d entries: %8.1f ms (weak %lld, shared %lld, old %lld, http %lld); "
                "longest event-loop gap %lld ms (goal: under %.0f ms)",
                count, ms, static_cast<long long>(report.weak.size()),
                static_cast<long long>(report.sharedEntryCount()),
                static_cast<long long>(report.notModified.size()),
                static_cast<long long>(report.notHttps.size()),
                static_cast<long long>(longestGapMs), kStallGoalMs);
    if (count == kAnalysisGoalEntries)
        std::printf("; goal: under %.0f ms %s", kAnalysisGoalMs,
                    ms < kAnalysisGoalMs ? "met" : "NOT MET");
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchMeter();
    BenchAnalysis(kAnalysisGoalEntries);
    BenchAnalysis(10 * kAnalysisGoalEntries);
    return 0;
}
