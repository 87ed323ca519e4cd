/*
 * Sends the login email, password and verification code to the server to activate an account.
 * bVerifyAccClick first refuses empty fields, then calls VerifyAccount and closes the dialog with
 * 1 on success. A refusal leaves the dialog open, so the user can correct one field and try again.
 */
#include "form_verifyacc.h"

#include "busycursor.h"
#include "dialogframe.h"
#include "dm_database.h"
#include "escapeguard.h"
#include "iconbuttonnames.h"
#include "messages.h"
#include "passwordreveal.h"
#include "ui_form_verifyacc.h"

TformVerifyAcc::TformVerifyAcc(TdmDatabase &database, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , ui(std::make_unique<Ui::TformVerifyAcc>())
{
    ui->setupUi(this);
    PasswordReveal::AddTo(ui->eLP);
    new EscapeGuard(this);
    NameLineEditButtons(*this);
    FixDialogFrame(*this);
    m_commands.bind(ui->bVerifyAcc, &QPushButton::clicked, this, &TformVerifyAcc::bVerifyAccClick);
    m_commands.bind(ui->Button1, &QPushButton::clicked, this, &TformVerifyAcc::Button1Click);
}

TformVerifyAcc::~TformVerifyAcc() = default;

void TformVerifyAcc::bVerifyAccClick()
{
    if (const QString refusal = FirstFailedCheck(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    // A false result does not tell which of the three values was refused, so one message serves
    // for all.
    if (!VerifyAccount()) {
        ShowMessage(QStringLiteral("Wrong login details, cannot activate account now."));
        return;
    }
    ShowMessage(QStringLiteral("Congratulations!\r\n\r\nYour account is active now."));
    done(1);
}

void TformVerifyAcc::Button1Click()
{
    // Differs from the 1 of an activated account.
    done(2);
}

// Tests only for emptiness; whether the values are right is left to the server.
QString TformVerifyAcc::FirstFailedCheck() const
{
    if (ui->eLE->text().isEmpty())
        return QStringLiteral("Login email cannot be blank.");
    if (ui->eLP->text().isEmpty())
        return QStringLiteral("Login password cannot be blank.");
    if (ui->eVC->text().isEmpty())
        return QStringLiteral("Verification code cannot be blank.");
    return {};
}

bool TformVerifyAcc::VerifyAccount()
{
    // Lives until the return, so the cursor is normal again before the caller shows a message.
    const BusyCursor busy;
    // The code goes out exactly as typed.
    return m_database.VerifyAccount(ui->eLE->text(), ui->eLP->text(), ui->eVC->text());
}
