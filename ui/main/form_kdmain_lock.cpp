// Auto-lock: after minutes without input, when the desktop session locks and,
// if the user wants it, on minimise. Locking is a logout: the session ends on
// the server, the list empties, a copied password leaves the clipboard, open
// dialogs close, and the login view says why. An entry left unsaved is kept
// in memory and opens again when the same user logs in.
#include "dm_database.h"
#include "entrydraft.h"
#include "form_kdmain.h"
#include "form_pientry.h"
#include "idlewatch.h"
#include "messages.h"
#include "screenlockwatch.h"
#include "settingfallback.h"
#include "ui_form_kdmain.h"
#include "unit_commonfn.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QEvent>

namespace {

int lockAfterMinutes()
{
    const int minutes = ReadConfigIntegerOrDefault(
        QLatin1StringView(Settings::kSectionUserDetails),
        QLatin1StringView(Settings::kKeyLockAfterMinutes), Settings::kDefaultLockAfterMinutes);
    return minutes < 0 ? Settings::kDefaultLockAfterMinutes : minutes;
}

bool lockWhenMinimised()
{
    return ReadConfigStringOrDefault(QLatin1StringView(Settings::kSectionUserDetails),
                                     QLatin1StringView(Settings::kKeyLockWhenMinimised),
                                     QLatin1StringView(Settings::kDefaultLockWhenMinimised)) ==
           QLatin1StringView(Settings::kLockWhenMinimisedYes);
}

void closeOpenDialogs()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    // Each dialog's exec() returns as rejected once control is back in its loop.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}

} // namespace

void TFormKDMain::setupAutoLock()
{
    m_idleWatch = new IdleWatch(this);
    connect(m_idleWatch, &IdleWatch::idleTimeReached, this,
            [this] { requestLock(LockReason::Idle); });
    connect(m_idleWatch, &IdleWatch::inputResumed, this, [this] {
        // The user is back: an idle lock still waiting for an import no longer applies.
        if (m_requestedLock == LockReason::Idle)
            m_lockInhibitor.cancelPendingLock();
    });
    m_screenLockWatch =
        new ScreenLockWatch(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), this);
    connect(m_screenLockWatch, &ScreenLockWatch::sessionLocked, this,
            [this] { requestLock(LockReason::SessionLocked); });
}

void TFormKDMain::startIdleWatch()
{
    m_lockAfterMinutes = lockAfterMinutes();
    m_idleWatch->start(m_lockAfterMinutes);
}

void TFormKDMain::stopAutoLock()
{
    m_idleWatch->stop();
    m_lockInhibitor.cancelPendingLock();
    m_requestedLock.reset();
}

void TFormKDMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_database.ud.LoggedIn &&
        lockWhenMinimised())
        requestLock(LockReason::Minimised);
}

void TFormKDMain::requestLock(LockReason reason)
{
    if (!m_database.ud.LoggedIn)
        return;
    m_requestedLock = reason;
    m_lockInhibitor.requestLock([this, reason] { LockVault(reason); });
}

void TFormKDMain::LockVault(LockReason reason)
{
    // A lock that waited for a long operation may find the user gone already.
    if (!m_database.ud.LoggedIn)
        return;
    keepUnsavedEntry();
    closeOpenDialogs();
    endServerSession();
    ShowLoginView();
    QString line;
    switch (reason) {
    case LockReason::Idle:
        line = m_lockAfterMinutes == 1
                   ? QStringLiteral("The vault was locked after 1 minute without use.")
                   : QStringLiteral("The vault was locked after %1 minutes without use.")
                         .arg(m_lockAfterMinutes);
        break;
    case LockReason::SessionLocked:
        line = QStringLiteral("The vault was locked when the screen was locked.");
        break;
    case LockReason::Minimised:
        line = QStringLiteral("The vault was locked when the window was minimised.");
        break;
    }
    if (m_keptEntry)
        line += QStringLiteral("\nThe entry you were editing was not saved: it opens again, as "
                               "you left it, when you log in.");
    ui->lblLocked->setText(line);
    ui->lblLocked->show();
}

void TFormKDMain::keepUnsavedEntry()
{
    for (TformpiEntry *entry : findChildren<TformpiEntry *>()) {
        if (entry->isVisible() && entry->HasUnsavedChanges()) {
            m_keptEntry = std::make_unique<EntryDraft>(entry->Draft());
            m_keptEntryUserId = m_database.ud.UserID;
            return;
        }
    }
}

void TFormKDMain::reopenKeptEntry()
{
    if (!m_keptEntry)
        return;
    const std::unique_ptr<EntryDraft> draft = std::move(m_keptEntry);
    // Another account's unsaved entry is not this user's to see.
    if (m_keptEntryUserId != m_database.ud.UserID)
        return;
    const auto dialog = std::make_unique<TformpiEntry>(m_database, this);
    dialog->InitFromDraft(*draft);
    const bool saved = dialog->exec() == TformpiEntry::kSaved;
    followEntryDialog(*dialog, saved || dialog->ServerRefusedSave());
}

bool TFormKDMain::mayDropKeptEntry()
{
    return !m_keptEntry ||
           AskYesNo(QStringLiteral("The entry you were editing when the vault locked was not "
                                   "saved and will be lost.\r\nExit all the same?"),
                    MessageKind::Warning, DefaultAnswer::No);
}
