/*
 * Shows the outcome of a password health check and lets the user pick a finding to edit. analyse()
 * keeps a copy of the entries without passwords in m_analysed and starts m_job on the full ones;
 * the job's signals drive showProgress() and finally showReport(), which fills the counts and the
 * table. Editing and refreshing are only requested through signals, so the dialog's owner has to
 * act on them and call analyse() again for new results.
 */
#include "form_healthreport.h"

#include "clock.h"
#include "ui_form_healthreport.h"

#include <QHeaderView>

HealthReportDialog::HealthReportDialog(KnownWords userWords, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::HealthReportDialog>())
    , m_userWords(std::move(userWords))
{
    ui->setupUi(this);
    ui->gFindings->setModel(&m_findings);
    ui->gFindings->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->gFindings->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->gFindings->setColumnWidth(HealthFindingsModel::kFinding, 190);
    ui->gFindings->setColumnWidth(HealthFindingsModel::kTitle, 150);
    ui->gFindings->setColumnWidth(HealthFindingsModel::kLoginName, 140);
    ui->bEdit->setEnabled(false);
    connect(&m_job, &HealthAnalysisJob::progressed, this, &HealthReportDialog::showProgress);
    connect(&m_job, &HealthAnalysisJob::finished, this, &HealthReportDialog::showReport);
    connect(ui->gFindings, &QTableView::doubleClicked, this,
            &HealthReportDialog::gFindingsDblClick);
    connect(ui->gFindings->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ui->bEdit->setEnabled(ui->gFindings->selectionModel()->hasSelection()); });
    // A model reset clears the selection without emitting selectionChanged, so Edit would stay
    // enabled with nothing selected.
    connect(&m_findings, &QAbstractItemModel::modelReset, this,
            [this] { ui->bEdit->setEnabled(false); });
    connect(ui->bEdit, &QPushButton::clicked, this, &HealthReportDialog::editSelected);
    connect(ui->bRefresh, &QPushButton::clicked, this, &HealthReportDialog::refreshRequested);
    connect(ui->bClose, &QPushButton::clicked, this, &QDialog::reject);
    // An empty report puts the labels at zero and hides the progress bar until analyse() is
    // called.
    showReport({});
}

HealthReportDialog::~HealthReportDialog() = default;

void HealthReportDialog::analyse(QList<HealthEntry> entries)
{
    // The list is shared until the loop below changes it, which detaches m_analysed. The passwords
    // are thus cleared in this copy only, and entries still carries them to the job.
    m_analysed = entries;
    for (HealthEntry &entry : m_analysed)
        entry.password.clear();
    // Off until showReport(), so that no refresh is requested during an analysis.
    ui->bRefresh->setEnabled(false);
    ui->pbAnalysis->setVisible(true);
    // A range of 0 to 0 makes the bar a busy indicator until the job reports a real total. The
    // label needs m_analysed to be set already.
    showProgress(0, 0);
    m_job.start(HealthAnalysis(m_userWords, CurrentDateTime()), std::move(entries));
}

void HealthReportDialog::showProgress(qsizetype done, qsizetype total)
{
    ui->pbAnalysis->setRange(0, int(total));
    ui->pbAnalysis->setValue(int(done));
    ui->lblStatus->setText(QStringLiteral("Checking %1 entries...").arg(m_analysed.size()));
}

void HealthReportDialog::showReport(const HealthReport &report)
{
    ui->lblWeak->setText(QStringLiteral("Weak passwords: %1").arg(report.weak.size()));
    ui->lblShared->setText(
        QStringLiteral("Entries sharing a password: %1").arg(report.sharedEntryCount()));
    ui->lblOld->setText(
        QStringLiteral("Not changed for over a year: %1").arg(report.notModified.size()));
    ui->lblHttp->setText(
        QStringLiteral("Web addresses without https: %1").arg(report.notHttps.size()));
    ui->lblStatus->setText(QStringLiteral("%1 entries checked.").arg(m_analysed.size()));
    ui->pbAnalysis->setVisible(false);
    ui->bRefresh->setEnabled(true);
    // The findings are given together with the entries they were drawn from, so m_analysed must
    // not change between start and report.
    m_findings.setReport(report, m_analysed);
}

void HealthReportDialog::editSelected()
{
    // Only the first selected row is edited. The model turns its row number into the item's id, as
    // the receiver knows nothing of table rows.
    const QModelIndexList rows = ui->gFindings->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        emit editRequested(m_findings.itemIdAt(rows.first().row()));
}

void HealthReportDialog::gFindingsDblClick(const QModelIndex &index)
{
    if (index.isValid())
        emit editRequested(m_findings.itemIdAt(index.row()));
}
