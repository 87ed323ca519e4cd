#pragma once

#include "healthreport.h"

#include <QAbstractTableModel>
#include <vector>

// The health report's findings, one row per entry and finding, weak
// passwords first, then shared ones (each group together), old entries and
// plain web addresses. Keeps no password.
class HealthFindingsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { kFinding, kTitle, kLoginName, kDetail, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row in one reset; entries give the titles and logins.
    void setReport(const HealthReport &report, const QList<HealthEntry> &entries);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The entry a row is about.
    qint64 itemIdAt(int row) const;

private:
    struct Finding
    {
        qint64 itemId = 0;
        QString finding;
        QString title;
        QString loginName;
        QString detail;
    };

    void append(const HealthEntry &entry, const QString &finding, const QString &detail);

    std::vector<Finding> m_findings;
};
