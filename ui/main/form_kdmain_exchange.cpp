// Import and export: the dialogs opened from the Passwords menu and from the
// empty vault's view; the list is loaded once after an import that stored.
#include "form_export.h"
#include "form_import.h"
#include "form_kdmain.h"
#include "itemlistmodel.h"
#include "ui_form_kdmain.h"

void TFormKDMain::mImportClick()
{
    RequireLogin();
    ImportDialog dialog(m_database, lockInhibitor(), this);
    dialog.exec();
    if (dialog.SessionEnded())
        ReturnToLoginView(); // the dialog has told the user why
    else if (dialog.storedAny())
        LoadItemList();
}

void TFormKDMain::mExportClick()
{
    RequireLogin();
    ExportDialog dialog(m_database, lockInhibitor(), this);
    dialog.exec();
    if (dialog.SessionEnded())
        ReturnToLoginView();
}

void TFormKDMain::showEmptyVault()
{
    ui->pEmptyVault->setVisible(ListedItems().rowCount() == 0);
}
