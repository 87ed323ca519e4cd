#pragma once

#include "healthanalysisjob.h"
#include "healthfindingsmodel.h"
#include "knownwords.h"

#include <QDialog>
#include <memory>

namespace Ui {
class HealthReportDialog;
}

// The vault's health: counts of weak, shared and old passwords and of plain
// web addresses on top, the entries concerned below. The analysis runs off
// the window's thread with its progress shown; the window hands in the
// entries, opens an entry on request and hands them in again after an edit.
class HealthReportDialog : public QDialog
{
    Q_OBJECT

public:
    // The user's e-mail and names count as known words.
    explicit HealthReportDialog(KnownWords userWords, QWidget *parent = nullptr);
    ~HealthReportDialog() override;

    // Analyses afresh; the findings shown stay until the new ones are ready.
    void analyse(QList<HealthEntry> entries);
    bool isAnalysing() const { return m_job.isRunning(); }

signals:
    void editRequested(qint64 itemId);
    void refreshRequested();

private:
    void showProgress(qsizetype done, qsizetype total);
    void showReport(const HealthReport &report);
    void editSelected();
    void gFindingsDblClick(const QModelIndex &index);

    std::unique_ptr<Ui::HealthReportDialog> ui;
    KnownWords m_userWords;
    HealthAnalysisJob m_job;
    HealthFindingsModel m_findings;
    // The entries being analysed, without their passwords.
    QList<HealthEntry> m_analysed;
};
