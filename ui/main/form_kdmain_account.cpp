// The commands that open the account dialogs and the About dialog. Each
// dialog lives for its one command: made on the stack, shown modally and
// freed when the command ends, on every path. No command looks at the
// dialog's result.
#include "form_about.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_kdmain.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"
#include "messages.h"

namespace {

const QString kNotOnline = QStringLiteral("You are not online, try later when you are online.");

} // namespace

void TFormKDMain::bNewAccClick()
{
    if (!Online) {
        ShowMessage(kNotOnline);
        return;
    }
    TformCreateNewAccount dialog(m_database, this);
    dialog.exec();
}

void TFormKDMain::bVerifyAccClick()
{
    if (!Online) {
        ShowMessage(kNotOnline);
        return;
    }
    TformVerifyAcc dialog(m_database, this);
    dialog.exec();
}

void TFormKDMain::bResetPWClick()
{
    if (!Online) {
        ShowMessage(QStringLiteral("You are not online, try when you are online."));
        return;
    }
    TformResetPW dialog(m_database, this);
    dialog.exec();
}

void TFormKDMain::miChangePWClick()
{
    RequireLogin();
    if (!Online) {
        ShowMessage(
            QStringLiteral("No access to the cloud.\r\nPlease try again when you are online."));
        return;
    }
    TformChangePW dialog(m_database, this);
    dialog.exec();
    if (dialog.SessionEnded())
        ReturnToLoginView(); // the dialog has told the user why
}

void TFormKDMain::MenuItem6Click()
{
    TformAbout dialog(this);
    dialog.exec();
}
