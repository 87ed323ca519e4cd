// The commands that open the account dialogs and the About dialog. Until the
// dialogs are built, each command says plainly that it is not available.
#include "form_kdmain.h"
#include "messages.h"

namespace {

[[noreturn]] void refuseNotAvailable(const QString &command)
{
    ShowMessage(command + QStringLiteral(" is not available yet."));
    AbortCommand();
}

} // namespace

void TFormKDMain::bNewAccClick()
{
    refuseNotAvailable(QStringLiteral("Creating an account"));
}

void TFormKDMain::bVerifyAccClick()
{
    refuseNotAvailable(QStringLiteral("Verifying an account"));
}

void TFormKDMain::bResetPWClick()
{
    refuseNotAvailable(QStringLiteral("Resetting a password"));
}

void TFormKDMain::miChangePWClick()
{
    refuseNotAvailable(QStringLiteral("Changing the password"));
}

void TFormKDMain::MenuItem6Click()
{
    refuseNotAvailable(QStringLiteral("The About dialog"));
}
