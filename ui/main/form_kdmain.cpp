/*
 * Runs the main window: its login and logged-in views, the status bar with clock and server state,
 * and the way a session starts and ends. The constructor builds the form, connects the signals and
 * then starts the clock and the connection monitor; the first show event brings up the login view.
 * User commands go through m_commands, whose session-ended handler leads back to the login view.
 * bLoginClick fills the user record m_database.ud, ShowLoginView clears it, and its LoggedIn flag
 * decides whether a logout or a close has a session to end. The Online flag holds the monitor's
 * latest result.
 */
#include "form_kdmain.h"

#include "busycursor.h"
#include "clock.h"
#include "dm_database.h"
#include "entrydate.h"
#include "entrydatewidth.h"
#include "entrydraft.h"
#include "iconbuttonnames.h"
#include "makerlinks.h"
#include "messages.h"
#include "passwordreveal.h"
#include "serveraddress.h"
#include "settingfallback.h"
#include "shellopen.h"
#include "tconthread.h"
#include "ui_form_kdmain.h"
#include "unit_commonfn.h"
#include "userguide.h"
#include "windowplacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

// Two ticks a second, so the time shown trails the real one by about half a second at most.
constexpr int kClockIntervalMs = 500;
constexpr int kLoginPictureSide = 220;
// Rounding room beside a text measured in whole pixels.
constexpr int kLabelSlack = 2;
const QColor kOnlineColour(0x00, 0x64, 0x00);
const QColor kOfflineColour(0xa5, 0x2a, 0x2a);
const QColor kWebsiteColour(0x00, 0x00, 0x80);

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Works on a copy of the widget's own palette, so the other colour roles stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The platform's keys for a standard action come first (the menu shows the
// first); the given key works too wherever the platform has none or others.
void setStandardShortcut(QAction *action, QKeySequence::StandardKey standard,
                         const QKeySequence &key)
{
    // The list is empty where the platform has no keys for the action; the given key is then the
    // only one. The check below keeps a key the platform already uses from being listed twice.
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    if (!keys.contains(key))
        keys.append(key);
    action->setShortcuts(keys);
}

QString aboutText()
{
    // The five values go in with a single arg() call, which replaces the markers in one pass: %2
    // may appear twice, and a percent sign inside an address is not taken for a marker.
    return QStringLiteral(
               "<p><b>Morvale Keldrona</b></p>"
               "<p>Morvale Keldrona is a highly encrypted password management system "
               "from <a href=\"%1\">%2</a>.</p>"
               "<p>It is free of charge until further notice.</p>"
               "<p>By using it you accept its <a href=\"%3\">terms and conditions</a>.</p>"
               "<p>More info at <a href=\"%4\">%5</a></p>"
               "<p>%2 builds software that keeps your secrets yours.</p>")
        .arg(QLatin1StringView(MakerLinks::kMakerSite), QLatin1StringView(MakerLinks::kMakerName),
             QLatin1StringView(MakerLinks::kTermsAddress),
             QLatin1StringView(MakerLinks::kProductSite),
             QLatin1StringView(MakerLinks::kProductSiteShown));
}

// Runs a handler when the watched label is clicked with the left button.
class ClickFilter : public QObject
{
public:
    // The parent owns the filter and deletes it, so the handler may use the parent for as long as
    // the filter lives.
    ClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent)
        , m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Acts on the release, as buttons do. Returning true ends the event here, so the label
        // does not handle it as well.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// A held Enter repeats its key press; only the first one may log in, or each
// repeat would count as a failed login at the server.
class IgnoreRepeatedEnter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the key before the line edit does, so a repeat swallowed here never
        // becomes a returnPressed signal. The first press is not an auto-repeat and passes, as do
        // repeats of other keys.
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->isAutoRepeat() &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TFormKDMain::TFormKDMain(TdmDatabase &database, QWidget *parent)
    : QMainWindow(parent)
    , m_database(database)
    , ui(std::make_unique<Ui::TFormKDMain>())
{
    // The widgets must exist before their signals are connected, and the connections must stand
    // before FormCreate starts the clock and the monitor.
    ui->setupUi(this);
    connectHandlers();
    FormCreate();
}

TFormKDMain::~TFormKDMain()
{
    // Stopped before the widgets it reports to go away.
    m_monitor.reset();
}

void TFormKDMain::RequireLogin()
{
    if (m_database.ud.LoggedIn)
        return;
    ShowMessage(QStringLiteral("Your are not logged in.\r\nLogin then try again."));
    AbortCommand();
}

void TFormKDMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A show event also comes with every restore from minimised; only the
    // first one may put the window into the login view.
    if (m_shown)
        return;
    // Set before FormShow runs, because that may open a message box; a show event arriving
    // meanwhile must not start it a second time.
    m_shown = true;
    m_commands.run([this] { FormShow(); });
}

void TFormKDMain::closeEvent(QCloseEvent *event)
{
    // The close() calls of the menu and the close button arrive here just like the window frame's
    // own button, so FormClose is the one place that asks and tidies up.
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TFormKDMain::connectHandlers()
{
    // A menu action and its tool button are bound to the same handler, so a change to
    // sbViewPWClick, for instance, affects MenuItem10 and sbViewPW alike.
    CommandRunner &run = m_commands;
    run.bind(ui->bLogin, &QPushButton::clicked, this, &TFormKDMain::bLoginClick);
    run.bind(ui->eLoginPass, &QLineEdit::returnPressed, this, &TFormKDMain::eLoginPassKeyUp);
    run.bind(ui->bResetPW, &QPushButton::clicked, this, &TFormKDMain::bResetPWClick);
    run.bind(ui->bNewAcc, &QPushButton::clicked, this, &TFormKDMain::bNewAccClick);
    run.bind(ui->bVerifyAcc, &QPushButton::clicked, this, &TFormKDMain::bVerifyAccClick);

    run.bind(ui->miLogout, &QAction::triggered, this, &TFormKDMain::miLogoutClick);
    run.bind(ui->miChangePW, &QAction::triggered, this, &TFormKDMain::miChangePWClick);
    run.bind(ui->MenuItem9, &QAction::triggered, this, &TFormKDMain::MenuItem9Click);
    run.bind(ui->MenuItem24, &QAction::triggered, this, &TFormKDMain::MenuItem24Click);
    run.bind(ui->mGrpAll, &QAction::triggered, this, &TFormKDMain::mGrpAllClick);
    run.bind(ui->mGrpFav, &QAction::triggered, this, &TFormKDMain::mGrpFavClick);
    run.bind(ui->mGrpPersonal, &QAction::triggered, this, &TFormKDMain::mGrpPersonalClick);
    run.bind(ui->mGrpWork, &QAction::triggered, this, &TFormKDMain::mGrpWorkClick);
    run.bind(ui->MenuItem10, &QAction::triggered, this, &TFormKDMain::sbViewPWClick);
    run.bind(ui->mNewPE, &QAction::triggered, this, &TFormKDMain::sbNewPWClick);
    run.bind(ui->mEditPE, &QAction::triggered, this, &TFormKDMain::sbEditPWClick);
    run.bind(ui->mDelPE, &QAction::triggered, this, &TFormKDMain::sbDelPWClick);
    run.bind(ui->mCopyLN, &QAction::triggered, this, &TFormKDMain::sbCopyLNClick);
    run.bind(ui->mCopyPW, &QAction::triggered, this, &TFormKDMain::sbCopyPWClick);
    run.bind(ui->mGotoURL, &QAction::triggered, this, &TFormKDMain::sbGoToURLClick);
    run.bind(ui->mHealth, &QAction::triggered, this, &TFormKDMain::mHealthClick);
    run.bind(ui->mImport, &QAction::triggered, this, &TFormKDMain::mImportClick);
    run.bind(ui->mExport, &QAction::triggered, this, &TFormKDMain::mExportClick);
    run.bind(ui->bImportEmpty, &QPushButton::clicked, this, &TFormKDMain::mImportClick);
    run.bind(ui->mUserGuide, &QAction::triggered, this, &TFormKDMain::mUserGuideClick);
    run.bind(ui->MenuItem6, &QAction::triggered, this, &TFormKDMain::MenuItem6Click);

    run.bind(ui->sbViewPW, &QToolButton::clicked, this, &TFormKDMain::sbViewPWClick);
    run.bind(ui->sbNewPW, &QToolButton::clicked, this, &TFormKDMain::sbNewPWClick);
    run.bind(ui->sbEditPW, &QToolButton::clicked, this, &TFormKDMain::sbEditPWClick);
    run.bind(ui->sbDelPW, &QToolButton::clicked, this, &TFormKDMain::sbDelPWClick);
    run.bind(ui->sbGoToURL, &QToolButton::clicked, this, &TFormKDMain::sbGoToURLClick);
    run.bind(ui->sbCopyLN, &QToolButton::clicked, this, &TFormKDMain::sbCopyLNClick);
    run.bind(ui->sbCopyPW, &QToolButton::clicked, this, &TFormKDMain::sbCopyPWClick);
    run.bind(ui->sbClose, &QToolButton::clicked, this, &TFormKDMain::sbCloseClick);
    // On every change of the text, also clear() and undo, not only typing.
    run.bind(ui->eSearch, &QLineEdit::textChanged, this, &TFormKDMain::eSearchChangeTracking);

    // The four group buttons share one handler, while the group menu items above have one each.
    for (QToolButton *group : {ui->sbGrpFav, ui->sbGrpPersonal, ui->sbGrpWork, ui->sbGrpAll})
        run.bind(group, &QToolButton::clicked, this, &TFormKDMain::sbGrpWorkClick);
    run.bind(ui->sbRefetch, &QToolButton::clicked, this, &TFormKDMain::sbRefetchClick);
    run.bind(ui->sbSetup, &QToolButton::clicked, this, &TFormKDMain::sbSetupClick);
    // A double click, not "activated": single-click desktops activate on one click.
    run.bind(ui->gPL, &QTableView::doubleClicked, this, &TFormKDMain::gPLDblClick);

    // The link's target is captured by value, so the command has its own copy whatever becomes of
    // the signal's argument.
    connect(ui->htmAboutKD, &QLabel::linkActivated, this, [this](const QString &target) {
        m_commands.run([this, target] { htmAboutKDAnchorClick(target); });
    });
    // A QLabel has no clicked signal, so an event filter supplies the click. The window is the
    // filter's parent and deletes it.
    ui->lblWebsite->installEventFilter(
        new ClickFilter(this, [this] { m_commands.run([this] { lblWebsiteClick(); }); }));
    ui->eLoginPass->installEventFilter(new IgnoreRepeatedEnter(this));

    // The clock's tick goes straight to its slot, not through the command runner: it is no user
    // command.
    connect(&m_clock, &QTimer::timeout, this, &TFormKDMain::Timer1Timer);
    run.setSessionEndedHandler([this] { ReturnToLoginView(); });
}

void TFormKDMain::FormCreate()
{
    // eClipBoard stays hidden for the life of the window (set in the form).
    Online = false;
    // tbLogin stays centred over pMain through the form's layout.
    setupLookAndKeys();
    // Must come before startMonitor: it puts the labels in place and shows the offline state that
    // matches Online = false until the first probe reports.
    setupStatusBar();
    RestoreWindowPlacement(*this);
    CreateItemList();
    startMonitor();
    setupAutoLock();
}

void TFormKDMain::setupLookAndKeys()
{
    ui->imgLogin->setPixmap(QIcon(QStringLiteral(":/icons/login-picture.svg"))
                                .pixmap(kLoginPictureSide, kLoginPictureSide));
    ui->imgLogin->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #eef4fb, stop:1 #d6e4f3);"
        "border-radius: 12px;"));
    ui->htmAboutKD->setText(aboutText());
    PasswordReveal::AddTo(ui->eLoginPass);
    NameLineEditButtons(*this);
    // The menu bar's overflow button, shown when the menus do not fit, is only a chevron.
    if (auto *more = menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"))) {
        // Reached only if the menu bar has a child of that object name, which is internal to Qt;
        // without one the naming is simply skipped.
        more->setAccessibleName(QStringLiteral("More menus"));
        more->setAccessibleDescription(QStringLiteral("Shows the menus that do not fit"));
    }
    setStandardShortcut(ui->MenuItem24, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    setStandardShortcut(ui->mUserGuide, QKeySequence::HelpContents, QKeySequence(Qt::Key_F1));
}

void TFormKDMain::setupStatusBar()
{
    // The status bar has no layout in the form: its labels are placed here, left to right.
    ui->StatusBar1->addWidget(ui->lTimer);
    // The clock's text changes width with the time; its room is that of the widest.
    const QFontMetrics clockFont = ui->lTimer->fontMetrics();
    // The two spaces are those Timer1Timer puts before the time, so both places must change
    // together. The form's own minimum still counts if larger: spaces of 8, a widest date of 150
    // and the slack of 2 ask for 160 pixels.
    ui->lTimer->setMinimumWidth(
        std::max(ui->lTimer->minimumWidth(), clockFont.horizontalAdvance(QStringLiteral("  ")) +
                                                 WidestEntryDateAdvance(clockFont) + kLabelSlack));
    ui->StatusBar1->addWidget(ui->Label4);
    ui->StatusBar1->addWidget(ui->lblOffline);
    ui->StatusBar1->addWidget(ui->lblUser);
    ui->StatusBar1->addWidget(ui->lblWebsite);
    // A permanent widget sits at the right end and is not covered by temporary status messages.
    ui->StatusBar1->addPermanentWidget(ui->Label2);
    // The picture is loaded once; later changes of state only show or hide it.
    ui->imgOL->setPixmap(QIcon(QStringLiteral(":/icons/online.svg")).pixmap(18, 18));
    setTextColour(ui->lblWebsite, kWebsiteColour);
    ui->lblWebsite->setText(QLatin1StringView(MakerLinks::kMakerSite));
    showOffline();
    // The first tick at once: the time shows with the window, not half a second later.
    Timer1Timer();
    m_clock.start(kClockIntervalMs);
}

void TFormKDMain::startMonitor()
{
    // A settings problem met here is told once the window is up.
    m_monitor = std::make_unique<TConThread>(ReadServerAddress(&m_startProblem));
    // With the window as context object, the lambda runs in the window's thread even when the
    // signal is emitted from another one, so it may touch widgets.
    connect(m_monitor.get(), &TConThread::ServerStateProbed, this,
            [this](bool serverOnline) { ShowServerState(serverOnline); });
    // Started after the connection is made, so that the first result is not lost.
    m_monitor->start();
}

void TFormKDMain::FormShow()
{
    // startMonitor let ReadServerAddress fill m_startProblem while the window was still being
    // built; empty means there is nothing to tell.
    if (!m_startProblem.isEmpty())
        ReportSettingsProblem(m_startProblem);
    ShowLoginView();
}

bool TFormKDMain::FormClose()
{
    // The order matters: a "no" to the first question skips mayDropKeptEntry. Either refusal
    // returns before anything is ended or saved, so the session goes on untouched.
    if (!AskYesNo(QStringLiteral("Exit Morvale Keldrona?"), MessageKind::Confirmation) ||
        !mayDropKeptEntry())
        return false;
    if (m_database.ud.LoggedIn)
        endServerSession();
    try {
        SaveWindowPlacement(*this);
    } catch (const std::exception &error) {
        // The window closes all the same; only its place is not kept.
        ReportSettingsProblem(QString::fromUtf8(error.what()));
    }
    return true;
}

// Ends the session at the server but leaves the user record alone. Callers that stay open clear it
// afterwards, through ShowLoginView or ClearLoggedInUser.
void TFormKDMain::endServerSession()
{
    const BusyCursor busy;
    m_database.EndSession();
}

// The common way back for the first show, a logout and a session ended by the server. It empties
// the password field, the user record and the item list, so nothing of the last user stays behind
// the login form.
void TFormKDMain::ShowLoginView()
{
    stopAutoLock();
    ui->pMain->hide();
    ui->tbLogin->show();
    ui->eLoginPass->clear();
    ui->lblUser->setText(QStringLiteral("User not logged in"));
    ClearLoggedInUser();
    ClearItemList();
    // Puts back the stored address, replacing whatever was typed; bLoginClick stores it once the
    // server accepts a login.
    ui->eLoginEmail->setText(ReadConfigStringOrDefault(
        QLatin1StringView(Settings::kSectionUserDetails), QLatin1StringView(Settings::kKeyEmail),
        QLatin1StringView(Settings::kDefaultEmail)));
}

// Differs from miLogoutClick in that the session is only forgotten on this side. connectHandlers
// sets it as the runner's session-ended handler.
void TFormKDMain::ReturnToLoginView()
{
    // The server has ended it already: nothing to send.
    m_database.ForgetSession();
    ShowLoginView();
}

void TFormKDMain::ShowLoggedInView()
{
    ui->pMain->show();
    ui->tbLogin->hide();
    ui->lblLocked->hide();
    // The hidden login form would otherwise keep the typed password for the whole session.
    ui->eLoginPass->clear();
    const TUserLogin &user = m_database.ud;
    // Both names go in with one arg() call, so a "%2" within the first name is not replaced by the
    // last name.
    ui->lblUser->setText(QStringLiteral("Logged in (%1 %2)").arg(user.FirstName, user.LastName));
    WriteConfigStringOrReport(QLatin1StringView(Settings::kSectionUserDetails),
                              QLatin1StringView(Settings::kKeyEmail), ui->eLoginEmail->text());
    startIdleWatch();
}

// Changes the record inside m_database, not a copy. With LoggedIn false, RequireLogin stops
// commands and FormClose has no session to end.
void TFormKDMain::ClearLoggedInUser()
{
    TUserLogin &user = m_database.ud;
    user.LoggedIn = false;
    user.UserID = 0;
    user.FirstName.clear();
    user.LastName.clear();
    user.Email.clear();
}

void TFormKDMain::dropRefusedLogin()
{
    // The server handed out a session with the login; nobody may use it.
    endServerSession();
    // The login view is still up, as ShowLoggedInView has not run, so the record is all there is
    // to reset. Left as it was, LoggedIn could still let commands past RequireLogin.
    ClearLoggedInUser();
}

void TFormKDMain::bLoginClick()
{
    // Online is only the last probe's result and may be out of date, so being offline brings a
    // question and not a refusal.
    if (!Online && !AskYesNo(QStringLiteral("You are not online, still try logging in?"),
                             MessageKind::Information))
        return;
    bool accepted = false;
    {
        // The inner block destroys the busy cursor object before any of the message boxes below
        // can open.
        const BusyCursor busy;
        accepted = m_database.LoginSuccessful(ui->eLoginEmail->text(), ui->eLoginPass->text());
    }
    if (!accepted) {
        ShowMessage(QStringLiteral("Login failed, try again."));
        return;
    }
    // Stored as soon as the server accepts the login, ahead of the two account checks: a refused
    // account's address is remembered too, while a failed login leaves the stored one as it was.
    WriteConfigStringOrReport(QLatin1StringView(Settings::kSectionUserDetails),
                              QLatin1StringView(Settings::kKeyEmail), ui->eLoginEmail->text());
    // Checked before UserActive, so a user who is neither verified nor active sees only this
    // message.
    if (!m_database.ud.Verified) {
        ShowMessage(QStringLiteral(
            "You are not a verified user.\r\nPlease verify your account then try again."));
        dropRefusedLogin();
        return;
    }
    if (!m_database.ud.UserActive) {
        ShowMessage(QStringLiteral("You are not an active user.\r\nPlease contact Morvale "
                                   "Technologies Ltd for any queries."));
        dropRefusedLogin();
        return;
    }
    // The view changes first, then the list is loaded into it, and a kept entry is reopened last,
    // when its list is there.
    ShowLoggedInView();
    LoadItemList();
    reopenKeptEntry();
}

// Bound to returnPressed of the password field, so Enter takes the same path as the login button.
void TFormKDMain::eLoginPassKeyUp()
{
    bLoginClick();
}

void TFormKDMain::miLogoutClick()
{
    if (!m_database.ud.LoggedIn) {
        ShowMessage(QStringLiteral("You are not logged in."));
        return;
    }
    // The server is told first; ShowLoginView then clears the user record and the list.
    endServerSession();
    ShowLoginView();
}

void TFormKDMain::MenuItem9Click()
{
    ShowMessage(QStringLiteral("Nothing to setup"));
}

void TFormKDMain::sbSetupClick()
{
    ShowMessage(QStringLiteral("Nothing to setup"));
}

void TFormKDMain::MenuItem24Click()
{
    // Only asks for the close: closeEvent follows, and the user can still say no there.
    close();
}

void TFormKDMain::sbCloseClick()
{
    close();
}

void TFormKDMain::mUserGuideClick()
{
    const QString guide = UserGuidePath();
    // An empty path means no guide was found; the message then lists the places, one per line, so
    // the user can put the file there.
    if (guide.isEmpty()) {
        ShowMessage(QStringLiteral("The user guide was not found. It belongs in one of these "
                                   "places:\r\n%1")
                        .arg(UserGuidePlaces(QCoreApplication::applicationDirPath())
                                 .join(QStringLiteral("\r\n"))));
        return;
    }
    ShellOpen(guide);
}

void TFormKDMain::Timer1Timer()
{
    // Also called once from setupStatusBar, before the timer's first tick.
    ui->lTimer->setText(QStringLiteral("  ") + FormatEntryDate(CurrentDateTime()));
}

void TFormKDMain::lblWebsiteClick()
{
    // The label shows kMakerSite, but what opens is kMakerSiteAddress; a change of site needs
    // both.
    ShellOpen(QLatin1StringView(MakerLinks::kMakerSiteAddress));
}

void TFormKDMain::htmAboutKDAnchorClick(const QString &target)
{
    // The target is the href of the clicked link, as written into the label by aboutText.
    ShellOpen(target);
}

void TFormKDMain::ShowServerState(bool serverOnline)
{
    // Kept for bLoginClick, which asks before a login while it is false. Repeated reports of the
    // same state do no harm, since both branches set the widgets outright.
    Online = serverOnline;
    if (Online)
        showOnline();
    else
        showOffline();
}

void TFormKDMain::showOnline()
{
    ui->imgOL->show();
    // Stopped as well as hidden, or its timer would go on ticking unseen.
    ui->indOL->stopAnimation();
    ui->indOL->hide();
    ui->lblOffline->setText(QStringLiteral("Online"));
    setTextColour(ui->lblOffline, kOnlineColour);
}

// The mirror of showOnline: each sets every widget the other changes, so the two can follow in any
// order. setupStatusBar also calls it, for the time before the first probe.
void TFormKDMain::showOffline()
{
    ui->imgOL->hide();
    ui->indOL->show();
    ui->indOL->startAnimation();
    ui->lblOffline->setText(QStringLiteral("Offline"));
    setTextColour(ui->lblOffline, kOfflineColour);
}
