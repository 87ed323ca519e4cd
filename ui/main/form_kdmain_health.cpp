// The password health report: opened from the Passwords menu, it asks the
// window to edit an entry and is checked again with the list that follows.
#include "commandrunner.h"
#include "dm_database.h"
#include "form_healthreport.h"
#include "form_kdmain.h"
#include "healthentries.h"

void TFormKDMain::mHealthClick()
{
    RequireLogin();
    const TUserLogin &user = m_database.ud;
    HealthReportDialog report(KnownWords({user.Email, user.FirstName, user.LastName}), this);
    // The window's own runner is busy with this command while the report is up.
    CommandRunner reportCommands;
    reportCommands.setSessionEndedHandler([this, &report] {
        report.reject();
        ReturnToLoginView();
    });
    connect(&report, &HealthReportDialog::editRequested, this,
            [this, &report, &reportCommands](qint64 itemId) {
                reportCommands.run([this, &report, itemId] { editReportedEntry(report, itemId); });
            });
    connect(&report, &HealthReportDialog::refreshRequested, this, [this, &report, &reportCommands] {
        reportCommands.run([this, &report] { refreshReport(report); });
    });
    report.analyse(HealthEntriesOf(ListedItems()));
    report.exec();
}

void TFormKDMain::editReportedEntry(HealthReportDialog &report, qint64 itemId)
{
    const bool listChanged = EditItemOfId(int(itemId));
    if (!m_database.ud.LoggedIn)
        report.reject(); // the session ended while the entry was open
    else if (listChanged)
        report.analyse(HealthEntriesOf(ListedItems()));
}

void TFormKDMain::refreshReport(HealthReportDialog &report)
{
    LoadItemList();
    report.analyse(HealthEntriesOf(ListedItems()));
}
