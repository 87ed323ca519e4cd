/*
 * Groups the entries by password, scores each distinct password once and sorts the entries into
 * the report's lists. A first pass over the distinct passwords calls the progress function, notes
 * the weak ones and builds the shared groups. A second pass over the entries then fills the other
 * lists, which is what keeps them in entry order.
 */
#include "healthanalysis.h"

#include "passwordstrength.h"

#include <QHash>

namespace {
// Often enough for a smooth bar, seldom enough to cost nothing.
constexpr qsizetype kProgressStep = 64;

// The distinct non-empty passwords, each with the entries that hold it.
struct PasswordUse
{
    QString password;
    QList<qsizetype> entryIndexes;
};

// The hash maps a password to its position in uses, and a position stays valid while the list
// grows. Uses come in order of first appearance: the passwords a, b, a give a with indexes 0 and
// 2, then b with index 1.
QList<PasswordUse> GroupByPassword(const QList<HealthEntry> &entries)
{
    QList<PasswordUse> uses;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &password = entries[i].password;
        if (password.isEmpty())
            continue;
        auto found = indexOf.constFind(password);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(password, uses.size());
            uses.append({password, {}});
        }
        uses[*found].entryIndexes.append(i);
    }
    return uses;
}
} // namespace

qsizetype HealthReport::sharedEntryCount() const
{
    qsizetype count = 0;
    for (const QList<qint64> &group : shared)
        count += group.size();
    return count;
}

HealthAnalysis::HealthAnalysis(KnownWords userWords, QDateTime now)
    : m_userWords(std::move(userWords))
    , m_oldBefore(now.addYears(-1))
{
}

std::optional<HealthReport> HealthAnalysis::run(const QList<HealthEntry> &entries,
                                                const Progress &progress) const
{
    const QList<PasswordUse> uses = GroupByPassword(entries);
    // One slot per entry, at the same index. It stays empty when the password is empty or scores
    // well enough.
    QList<std::optional<StrengthEstimate>> weakness(entries.size());
    HealthReport report;
    for (qsizetype done = 0; done < uses.size(); ++done) {
        // Asked before passwords 0, 64, 128 and so on; a false answer discards everything found so
        // far.
        if (progress && done % kProgressStep == 0 && !progress(done, uses.size()))
            return std::nullopt;
        const PasswordUse &use = uses[done];
        const StrengthEstimate strength = EstimateStrength(use.password, m_userWords);
        if (strength.score < kWeakestGoodScore) {
            for (qsizetype index : use.entryIndexes)
                weakness[index] = strength;
        }
        if (use.entryIndexes.size() > 1) {
            QList<qint64> group;
            for (qsizetype index : use.entryIndexes)
                group.append(entries[index].itemId);
            report.shared.append(group);
        }
    }
    // Reports the full count even when it is no multiple of the step, and can still stop the run.
    if (progress && !progress(uses.size(), uses.size()))
        return std::nullopt;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const HealthEntry &entry = entries[i];
        if (weakness[i])
            report.weak.append({entry.itemId, *weakness[i]});
        if (isOld(entry))
            report.notModified.append(entry.itemId);
        if (!entry.webAddress.trimmed().isEmpty() && !IsHttps(entry.webAddress))
            report.notHttps.append(entry.itemId);
    }
    return report;
}

bool HealthAnalysis::IsHttps(const QString &webAddress)
{
    return webAddress.trimmed().startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

bool HealthAnalysis::isOld(const HealthEntry &entry) const
{
    // The validity check matters because Qt orders an invalid date before every valid one, so an
    // entry without a date would count as old.
    return entry.modified.isValid() && entry.modified < m_oldBefore;
}
