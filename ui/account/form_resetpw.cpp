/*
 * Lets a user who cannot log in request a reset code and then trade it for a new password. Both
 * steps share one dialog and the same email field: bRCReqClick needs only the email and leaves the
 * dialog open for the code, while Button1Click checks the email and both password fields before it
 * sends everything. The steps are not tied together here, so a code requested earlier can be
 * entered without asking for another.
 */
#include "form_resetpw.h"

#include "accountpassword.h"
#include "busycursor.h"
#include "dialogframe.h"
#include "dm_database.h"
#include "escapeguard.h"
#include "iconbuttonnames.h"
#include "messages.h"
#include "passwordreveal.h"
#include "strengthmeter.h"
#include "ui_form_resetpw.h"
#include "unit_commonfn.h"

namespace {

const QString kEnterEmail = QStringLiteral("Please enter login email.");
const QString kRequestFailed =
    QStringLiteral("Failed to generate reset code, please try again later.");
const QString kResetFailed = QStringLiteral("Failed to reset password, please try again later.");

// The category test adds control characters that isSpace does not cover, such as a null character.
bool IsBlankOrControl(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// A code pasted from a mail often carries blanks or a line break around it.
QString WithoutSurroundingBlanks(const QString &text)
{
    // For " 12 34" followed by CR and LF, first stops at 1 and end at 6, so mid(1, 5) gives "12
    // 34" with its inner blank kept. Text made only of blanks ends with first equal to end and
    // gives an empty string.
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && IsBlankOrControl(text.at(first)))
        ++first;
    while (end > first && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(first, end - first);
}

} // namespace

TformResetPW::TformResetPW(TdmDatabase &database, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , ui(std::make_unique<Ui::TformResetPW>())
{
    ui->setupUi(this);
    PasswordReveal::AddTo(ui->eNPW);
    PasswordReveal::AddTo(ui->eVNPW);
    ui->eNPWStrength->watch(ui->eNPW);
    ui->eNPWStrength->addKnownWordFields({ui->eLoginEmail});
    new EscapeGuard(this);
    NameLineEditButtons(*this);
    FixDialogFrame(*this);
    m_commands.bind(ui->bRCReq, &QPushButton::clicked, this, &TformResetPW::bRCReqClick);
    m_commands.bind(ui->Button1, &QPushButton::clicked, this, &TformResetPW::Button1Click);
    m_commands.bind(ui->Button2, &QPushButton::clicked, this, &TformResetPW::Button2Click);
    FormCreate();
}

TformResetPW::~TformResetPW() = default;

void TformResetPW::FormCreate()
{
    // The email last used to log in is the starting value of both steps.
    ui->eLoginEmail->setText(LastLoginEmail());
}

void TformResetPW::bRCReqClick()
{
    const QString email = ui->eLoginEmail->text();
    if (email.isEmpty()) {
        ShowMessage(kEnterEmail);
        return;
    }
    bool requested = false;
    {
        // The scope restores the cursor before either message is shown.
        const BusyCursor busy;
        // Without a connection no mail is coming: say so rather than leave the user waiting.
        requested = m_database.RequestPasswordReset(email);
    }
    ShowMessage(requested ? QStringLiteral("Passowrd reset code is generated succesfully.\r\n"
                                           "Please check you email now.")
                          : kRequestFailed);
}

void TformResetPW::Button1Click()
{
    if (const QString refusal = FirstFailedStep2Check(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    const QString email = ui->eLoginEmail->text();
    bool reset = false;
    {
        const BusyCursor busy;
        // Only the code is trimmed; the email and the password go out as typed, since a blank may
        // be part of a password.
        reset = m_database.ResetPassword(email, WithoutSurroundingBlanks(ui->eVC->text()),
                                         ui->eNPW->text());
    }
    if (!reset) {
        ShowMessage(kResetFailed);
        return;
    }
    ShowMessage(QStringLiteral("Password is reset succesfully."));
    done(1);
}

void TformResetPW::Button2Click()
{
    done(2);
}

// Covers the second step only and returns the first failure, or an empty text when the request may
// be sent. The length is tested before the repeat, so a short password is refused before the user
// is asked to verify it.
QString TformResetPW::FirstFailedStep2Check() const
{
    if (ui->eLoginEmail->text().isEmpty())
        return kEnterEmail;
    if (ui->eNPW->text().isEmpty())
        return QStringLiteral("Please enter new password.");
    if (ui->eNPW->text().length() < kMinAccountPasswordLength)
        return QStringLiteral("New password cannot be less than 6 digits.");
    if (ui->eVNPW->text().isEmpty())
        return QStringLiteral("Please verify new password.");
    if (ui->eVNPW->text() != ui->eNPW->text())
        return QStringLiteral("New and verify password do not match.");
    return {};
}
