/*
 * Asks for the present and a new password and has the database object swap them. The constructor
 * readies the fields and binds both buttons through m_commands, so what a handler throws ends in
 * its report instead of leaving the slot. Changing runs the field checks first, then the remote
 * call, and closes the dialog only on success.
 */
#include "form_changepw.h"

#include "accountpassword.h"
#include "busycursor.h"
#include "dialogframe.h"
#include "dm_database.h"
#include "escapeguard.h"
#include "iconbuttonnames.h"
#include "messages.h"
#include "passwordreveal.h"
#include "strengthmeter.h"
#include "ui_form_changepw.h"

TformChangePW::TformChangePW(TdmDatabase &database, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , ui(std::make_unique<Ui::TformChangePW>())
{
    // Creates the widgets, so it must come before every other use of ui.
    ui->setupUi(this);
    PasswordReveal::AddTo(ui->ePW);
    PasswordReveal::AddTo(ui->eNPW);
    PasswordReveal::AddTo(ui->eVerifyNPW);
    ui->eNPWStrength->watch(ui->eNPW);
    ui->eNPWStrength->setUser(m_database.ud);
    new EscapeGuard(this);
    NameLineEditButtons(*this);
    FixDialogFrame(*this);
    m_commands.bind(ui->Button1, &QPushButton::clicked, this, &TformChangePW::Button1Click);
    m_commands.bind(ui->Button2, &QPushButton::clicked, this, &TformChangePW::Button2Click);
}

TformChangePW::~TformChangePW() = default;

void TformChangePW::Button1Click()
{
    if (const QString refusal = FirstFailedCheck(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    bool changed = false;
    {
        // The inner scope ends the wait cursor before a message box opens.
        const BusyCursor busy;
        changed = m_database.ChangePassword(ui->ePW->text(), ui->eNPW->text());
    }
    if (!changed) {
        ShowMessage(QStringLiteral("Failed to change password, please try again later."));
        return;
    }
    ShowMessage(QStringLiteral("Password is changed succesfully."));
    done(1);
}

void TformChangePW::Button2Click()
{
    // 2 is neither Accepted nor Rejected, so a caller must compare with 1 rather than test for
    // nonzero.
    done(2);
}

// The first failing check wins; an empty text means that all passed.
QString TformChangePW::FirstFailedCheck() const
{
    if (ui->ePW->text().isEmpty())
        return QStringLiteral("Please enter existing password.");
    if (ui->eNPW->text().isEmpty())
        return QStringLiteral("Please enter new password.");
    if (ui->eNPW->text().length() < kMinAccountPasswordLength)
        return QStringLiteral("New password cannot be less than 6 digits.");
    if (ui->eVerifyNPW->text().isEmpty())
        return QStringLiteral("Please verify new password.");
    if (ui->eVerifyNPW->text() != ui->eNPW->text())
        return QStringLiteral("New and verify password do not match.");
    return {};
}
