/*
 * Collects the details of a new account, checks them and sends them in one request. Button1Click
 * runs FirstFailedCheck, then CreateAccount, which copies the fields into a NewAccount and reports
 * the server's answer itself. Its return value decides whether the dialog closes or stays open
 * with the general failure message. The helpers at the top choose the answer's wording, fill the
 * country box and line up the labels of the two group boxes.
 */
#include "form_createnewaccount.h"

#include "accountpassword.h"
#include "busycursor.h"
#include "countrynames.h"
#include "dialogframe.h"
#include "dm_database.h"
#include "escapeguard.h"
#include "iconbuttonnames.h"
#include "messages.h"
#include "navytext.h"
#include "passwordreveal.h"
#include "strengthmeter.h"
#include "ui_form_createnewaccount.h"

#include <QCompleter>
#include <QFormLayout>
#include <algorithm>

namespace {

// These numbers are handed to the database object as userTypeId, so renumbering them changes what
// is sent.
constexpr int kIndividual = 1;
constexpr int kCompany = 2;
constexpr int kCompanyAndIndividual = 3;

const QString kCreateFailed =
    QStringLiteral("Failed to create your account now, please try again later.");

// Success needs both the flag and a positive ID: userCreated with userID 0 falls through to the
// existing-user test, and without that flag to the last message.
QString OutcomeMessage(bool userCreated, bool existingUser, int userID)
{
    if (userCreated && userID > 0)
        return QStringLiteral(
            "Account is created!\r\nPlease check your email and activate your account.");
    if (existingUser)
        return QStringLiteral(
            "This account exists!\r\nPlease check your email and activate your account.");
    return QStringLiteral("Cannot create account.\r\nPlease try later.");
}

// Typed text is what is sent: no item is added, and no completion changes
// the letter case of what was typed.
void PrepareCountries(QComboBox &countries)
{
    // The items must be there before findText looks for the default; a name that is not found
    // gives -1, which leaves nothing selected.
    countries.addItems(CountryNames());
    countries.setCurrentIndex(countries.findText(QLatin1StringView(kDefaultCountry)));
    // completer() is null on a box that cannot be edited, so the form must keep this one editable.
    countries.completer()->setCaseSensitivity(Qt::CaseSensitive);
}

// The fields of both boxes start at one edge: every label as wide as the
// widest, its text at the right, next to its field.
void AlignLabelColumns(const QList<QFormLayout *> &forms)
{
    // A row without a label gives no item and is skipped. A label item that is there must hold a
    // QLabel, since the cast gives null for other widgets and the loops below use the pointer.
    QList<QLabel *> labels;
    for (QFormLayout *form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole))
                labels.append(qobject_cast<QLabel *>(item->widget()));
    // The maximum runs over both boxes together: hints of 40, 75 and 60 make every label at least
    // 75 wide.
    int widest = 0;
    for (const QLabel *label : std::as_const(labels))
        widest = std::max(widest, label->sizeHint().width());
    for (QLabel *label : std::as_const(labels)) {
        label->setMinimumWidth(widest);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

TformCreateNewAccount::TformCreateNewAccount(TdmDatabase &database, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , ui(std::make_unique<Ui::TformCreateNewAccount>())
{
    ui->setupUi(this);
    PasswordReveal::AddTo(ui->ePass);
    ui->ePassStrength->watch(ui->ePass);
    ui->ePassStrength->addKnownWordFields({ui->eEmail, ui->eFN, ui->eLN});
    new EscapeGuard(this);
    SetNavyText(*ui->lEmail, true);
    SetNavyText(*ui->lPass, true);
    PrepareCountries(*ui->ceCountry);
    AlignLabelColumns({ui->gbUserDetailsLayout, ui->gbAddressDetailsLayout});
    NameLineEditButtons(*this);
    FixDialogFrame(*this);
    m_commands.bind(ui->Button1, &QPushButton::clicked, this, &TformCreateNewAccount::Button1Click);
    m_commands.bind(ui->Button2, &QPushButton::clicked, this, &TformCreateNewAccount::Button2Click);
    FormCreate();
}

TformCreateNewAccount::~TformCreateNewAccount() = default;

// The third type is the fallback, so it is also the answer when neither of the two tested buttons
// is checked.
int TformCreateNewAccount::UserTypeID() const
{
    if (ui->rbInd->isChecked())
        return kIndividual;
    if (ui->rbCom->isChecked())
        return kCompany;
    return kCompanyAndIndividual;
}

void TformCreateNewAccount::FormCreate()
{
    // Nothing to do: the form sets every starting value.
}

void TformCreateNewAccount::Button1Click()
{
    if (const QString refusal = FirstFailedCheck(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    // True means that the server handled the request, not that an account was made; the user has
    // already read the actual outcome by then.
    if (CreateAccount()) {
        done(1);
        return;
    }
    ShowMessage(kCreateFailed);
}

void TformCreateNewAccount::Button2Click()
{
    done(2);
}

// Checks run in a fixed order and stop at the first failure, so the user sees one message at a
// time. Blanks count as text here.
QString TformCreateNewAccount::FirstFailedCheck() const
{
    if (ui->eFN->text().isEmpty())
        return QStringLiteral("First name cannot be blank.");
    if (ui->eLN->text().isEmpty())
        return QStringLiteral("Last name cannot be blank.");
    if (ui->eEmail->text().isEmpty())
        return QStringLiteral("Login email cannot be blank.");
    if (ui->ePass->text().length() < kMinAccountPasswordLength)
        return QStringLiteral("Login password cannot be less than 6 digits.");
    // Only an individual may leave the company empty; types 2 and 3 need it.
    if (ui->eCompany->text().isEmpty() && !ui->rbInd->isChecked())
        return QStringLiteral("Company cannot be blank.");
    if (ui->eCity->text().isEmpty())
        return QStringLiteral("City cannot be blank.");
    return {};
}

bool TformCreateNewAccount::CreateAccount()
{
    NewAccount account;
    account.company = ui->eCompany->text();
    account.title = ui->eTitle->text();
    account.firstName = ui->eFN->text();
    account.lastName = ui->eLN->text();
    account.email = ui->eEmail->text();
    account.password = ui->ePass->text();
    account.mobile = ui->eMobile->text();
    account.phone = ui->ePhone->text();
    account.addressLine1 = ui->eAdd1->text();
    account.addressLine2 = ui->eAdd2->text();
    account.city = ui->eCity->text();
    account.county = ui->eCounty->text();
    account.postCode = ui->ePC->text();
    // Takes the text rather than the index, so a country typed by hand is sent even if the list
    // lacks it.
    account.country = ui->ceCountry->currentText();
    account.userTypeId = UserTypeID();

    // Stays empty when the call brings no answer, which keeps that case apart from an answer that
    // says no account was created.
    std::optional<AccountCreation> outcome;
    {
        // Ends with the scope, so the wait cursor is gone before the outcome is shown.
        const BusyCursor busy;
        outcome = m_database.CreateAccount(account);
    }
    if (!outcome)
        return false;
    ShowMessage(OutcomeMessage(outcome->userCreated, outcome->existingUser, outcome->userId));
    return outcome->handled;
}
