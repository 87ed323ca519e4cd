#include "form_about.h"

#include "dialogframe.h"
#include "makerlinks.h"
#include "navytext.h"
#include "shellopen.h"
#include "ui_form_about.h"

#include <QIcon>

namespace {

// Anchor targets are full https addresses: a target without a scheme would
// be opened as a local file.
QString Description()
{
    return QStringLiteral(
               "<p><b>Morvale Keldrona</b> is a highly encrypted password management system "
               "from <a href=\"%1\">%2</a>.</p>"
               "<p>By using it you accept its terms and conditions of use, published on "
               "the maker's web site.</p>"
               "<p>Product web site: <a href=\"%3\">%4</a><br>"
               "Maker's web site: <a href=\"%1\">%5</a></p>")
        .arg(QLatin1StringView(MakerLinks::kMakerSiteAddress),
             QLatin1StringView(MakerLinks::kMakerName), QLatin1StringView(MakerLinks::kProductSite),
             QLatin1StringView(MakerLinks::kProductSiteShown),
             QLatin1StringView(MakerLinks::kMakerSite));
}

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares a function of the global one.
// The logo's resource file sits in this static library and is only linked in
// when something asks for it.
static void RegisterAboutPictures()
{
    Q_INIT_RESOURCE(account);
}

TformAbout::TformAbout(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TformAbout>())
{
    RegisterAboutPictures();
    ui->setupUi(this);
    ui->Image1->setPixmap(
        QIcon(QStringLiteral(":/icons/keldrona.svg")).pixmap(QSize(50, 50), devicePixelRatio()));
    ui->Image2->setPixmap(QIcon(QStringLiteral(":/icons/account/morvale-logo.svg"))
                              .pixmap(QSize(321, 52), devicePixelRatio()));
    QFont titleFont = ui->Text1->font();
    titleFont.setPointSize(24);
    ui->Text1->setFont(titleFont);
    SetNavyText(*ui->Text1);
    ui->lblVersion->setStyleSheet(QStringLiteral("color: #888888;"));
    ui->TMSFMXHTMLText1->setText(Description());
    FixDialogFrame(*this);
    connect(ui->TMSFMXHTMLText1, &QLabel::linkActivated, this, [this](const QString &link) {
        m_commands.run([this, link] { TMSFMXHTMLText1AnchorClick(link); });
    });
    m_commands.bind(ui->Button1, &QPushButton::clicked, this, &TformAbout::Button1Click);
    FormCreate();
}

TformAbout::~TformAbout() = default;

void TformAbout::FormCreate()
{
    ui->lblVersion->setText(QStringLiteral("(version: 1.1.1.205)"));
}

void TformAbout::TMSFMXHTMLText1AnchorClick(const QString &link)
{
    ShellOpen(link);
}

void TformAbout::Button1Click()
{
    // Like the close box: the window has no action whose success 1 would report.
    reject();
}
