#pragma once

#include "strengthestimate.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One entry as the analysis sees it, its password already unscrambled.
struct HealthEntry
{
    qint64 itemId = 0;
    QString title;
    QString loginName;
    QString password;
    QString webAddress;
    QDateTime modified;
};

struct WeakPassword
{
    qint64 itemId = 0;
    StrengthEstimate strength;
};

// What the analysis found. Every list keeps the order of the entries given.
struct HealthReport
{
    // Entries whose password scores 2 ("fair") or lower.
    QList<WeakPassword> weak;
    // Groups of two or more entries holding the same password.
    QList<QList<qint64>> shared;
    // Entries last modified more than a year before the analysis.
    QList<qint64> notModified;
    // Entries with a web address that does not start with https://.
    QList<qint64> notHttps;

    // How many entries share a password with another one.
    qsizetype sharedEntryCount() const;
};
