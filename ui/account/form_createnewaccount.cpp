#include "form_createnewaccount.h"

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
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QCompleter>
#include <QFormLayout>
#include <algorithm>

namespace {

constexpr int kMinPasswordLength = 6;
constexpr int kIndividual = 1;
constexpr int kCompany = 2;
constexpr int kCompanyAndIndividual = 3;

const QString kCreateFailed =
    QStringLiteral("Failed to create your account now, please try again later.");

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
    countries.addItems(CountryNames());
    countries.setCurrentIndex(countries.findText(QLatin1StringView(kDefaultCountry)));
    countries.completer()->setCaseSensitivity(Qt::CaseSensitive);
}

// The fields of both boxes start at one edge: every label as wide as the
// widest, its text at the right, next to its field.
void AlignLabelColumns(const QList<QFormLayout *> &forms)
{
    QList<QLabel *> labels;
    for (QFormLayout *form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole))
                labels.append(qobject_cast<QLabel *>(item->widget()));
    int widest = 0;
    for (const QLabel *label : std::as_const(labels))
        widest = std::max(widest, label->sizeHint().width());
    for (QLabel *label : std::as_const(labels)) {
        label->setMinimumWidth(widest);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

TformCreateNewAccount::TformCreateNewAccount(QWidget *parent)
    : QDialog(parent)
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

QString TformCreateNewAccount::FirstFailedCheck() const
{
    if (ui->eFN->text().isEmpty())
        return QStringLiteral("First name cannot be blank.");
    if (ui->eLN->text().isEmpty())
        return QStringLiteral("Last name cannot be blank.");
    if (ui->eEmail->text().isEmpty())
        return QStringLiteral("Login email cannot be blank.");
    if (ui->ePass->text().length() < kMinPasswordLength)
        return QStringLiteral("Login password cannot be less than 6 digits.");
    if (ui->eCompany->text().isEmpty() && !ui->rbInd->isChecked())
        return QStringLiteral("Company cannot be blank.");
    if (ui->eCity->text().isEmpty())
        return QStringLiteral("City cannot be blank.");
    return {};
}

bool TformCreateNewAccount::CreateAccount()
{
    const QString credential = EncodeLoginPassword(ui->eEmail->text(), ui->ePass->text());
    if (credential.isEmpty())
        return false;
    const int userTypeID = UserTypeID();

    bool userCreated = false;
    bool existingUser = false;
    int userID = 0;
    QString vCode;
    bool handled = false;
    {
        const BusyCursor busy;
        if (!dmDatabase->initDSSConnection())
            return false;
        const auto server = dmDatabase->MakeServerMethods();
        handled = server->AccountCreateNew(
            ui->eCompany->text(), ui->eTitle->text(), ui->eFN->text(), ui->eLN->text(),
            ui->eEmail->text(), credential, ui->eMobile->text(), ui->ePhone->text(),
            ui->eAdd1->text(), ui->eAdd2->text(), ui->eCity->text(), ui->eCounty->text(),
            ui->ePC->text(), ui->ceCountry->currentText(), userTypeID, userCreated, existingUser,
            userID, vCode);
    }
    ShowMessage(OutcomeMessage(userCreated, existingUser, userID));
    return handled;
}
