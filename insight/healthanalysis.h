#pragma once

#include "healthreport.h"
#include "knownwords.h"

#include <QDateTime>
#include <functional>
#include <optional>

// Finds the vault's weak, shared and old passwords and its plain web
// addresses. Each distinct password is scored once, against the user's own
// known words; empty passwords are neither scored nor counted as shared.
class HealthAnalysis
{
public:
    static constexpr int kWeakestGoodScore = 3;

    // Told how many distinct passwords are scored so far out of how many;
    // answers false to stop the analysis.
    using Progress = std::function<bool(qsizetype done, qsizetype total)>;

    HealthAnalysis(KnownWords userWords, QDateTime now);

    // Nothing when stopped through the progress function.
    std::optional<HealthReport> run(const QList<HealthEntry> &entries,
                                    const Progress &progress = {}) const;

    static bool IsHttps(const QString &webAddress);

private:
    bool isOld(const HealthEntry &entry) const;

    KnownWords m_userWords;
    QDateTime m_oldBefore;
};
