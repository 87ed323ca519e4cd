#pragma once

#include "commandrunner.h"
#include "lockinhibitor.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>

namespace Ui {
class TFormKDMain;
}

class HealthReportDialog;
class IdleWatch;
class ScreenLockWatch;
struct EntryDraft;
class ItemListModel;
class TdmDatabase;
class TConThread;
class TformpiEntry;

// The main window: the login view (tbLogin) and the logged-in view (pMain)
// under one menu and one status bar. Every handler runs as a command through
// m_commands, so an error that escapes it reaches the general error report.
//
// The handlers of the item list and the item commands live in
// form_kdmain_items.cpp, those of the account dialogs in
// form_kdmain_account.cpp, the health report in form_kdmain_health.cpp, the
// auto-lock in form_kdmain_lock.cpp, import and export in
// form_kdmain_exchange.cpp; the rest of the window lives in form_kdmain.cpp.
class TFormKDMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormKDMain(TdmDatabase &database, QWidget *parent = nullptr);
    ~TFormKDMain() override;

    // What the connectivity monitor last reported; false until its first result.
    bool IsOnline() const { return Online; }

    // Returns when a user is logged in; otherwise says so and aborts the
    // running command (AbortCommand), so nothing after the call runs.
    void RequireLogin();

    // Fetches the logged-in user's list from the server and applies the filter.
    void LoadItemList();
    // Applies the search text and the group choice to the rows in the list.
    void ApplyItemFilter();

    // A long operation (an import, an export) holds one of its guards while
    // it runs: a lock due meanwhile waits until the last guard has ended.
    LockInhibitor &lockInhibitor() { return m_lockInhibitor; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Window events.
    void FormCreate();
    void FormShow();
    bool FormClose();

    // Session commands and the login view.
    void bLoginClick();
    void eLoginPassKeyUp();
    void miLogoutClick();
    void MenuItem9Click();
    void sbSetupClick();
    void MenuItem24Click();
    void sbCloseClick();
    void mUserGuideClick();

    // Status bar and monitor.
    void Timer1Timer();
    void lblWebsiteClick();
    void htmAboutKDAnchorClick(const QString &target);
    void ShowServerState(bool serverOnline);
    void showOnline();
    void showOffline();

    // Item list and item commands (form_kdmain_items.cpp).
    void sbGrpWorkClick();
    void mGrpAllClick();
    void mGrpFavClick();
    void mGrpPersonalClick();
    void mGrpWorkClick();
    void eSearchChangeTracking();
    void sbRefetchClick();
    void sbViewPWClick();
    void sbNewPWClick();
    void sbEditPWClick();
    void sbDelPWClick();
    void sbCopyLNClick();
    void sbCopyPWClick();
    void sbGoToURLClick();
    void gPLDblClick();
    // Edits the entry of that identifier, shown by the filter or not; true
    // when the list was loaded again.
    bool EditItemOfId(int itemId);
    const ItemListModel &ListedItems() const;
    int SelectedGroupCode();
    // Once the entry dialog has closed: back to the login view when the
    // session ended while it was open, else the list again if it changed.
    void followEntryDialog(const TformpiEntry &dialog, bool listChanged);
    // Sets up the grid's model; called once by FormCreate.
    void CreateItemList();
    // Removes every row from the list and clears its filter; the search text
    // and the pressed group button stay. Used by ShowLoginView.
    void ClearItemList();

    // Password health report (form_kdmain_health.cpp).
    void mHealthClick();
    void editReportedEntry(HealthReportDialog &report, qint64 itemId);
    void refreshReport(HealthReportDialog &report);

    // Import and export (form_kdmain_exchange.cpp).
    void mImportClick();
    void mExportClick();
    // The empty vault's invitation to import, shown while the list has no rows.
    void showEmptyVault();

    // Account dialogs (form_kdmain_account.cpp).
    void bNewAccClick();
    void bVerifyAccClick();
    void bResetPWClick();
    void miChangePWClick();
    void MenuItem6Click();

    // Auto-lock (form_kdmain_lock.cpp). Locking is a logout that says why.
    enum class LockReason { Idle, SessionLocked, Minimised };
    void setupAutoLock();
    void startIdleWatch();
    void stopAutoLock();
    void requestLock(LockReason reason);
    void LockVault(LockReason reason);
    void keepUnsavedEntry();
    // Opens the entry kept at the lock again, for the user who left it.
    void reopenKeptEntry();
    // False when the user would rather not lose the entry kept at the lock.
    bool mayDropKeptEntry();

    void ShowLoggedInView();
    void ShowLoginView();
    // After the server has ended the session elsewhere: the session is
    // forgotten here too and the login view comes back with the e-mail.
    void ReturnToLoginView();
    void ClearLoggedInUser();
    // A login the window does not let in (unverified, inactive) leaves no session.
    void dropRefusedLogin();
    // Logout on the server too, bounded by the connect timeout; never throws.
    void endServerSession();

    void connectHandlers();
    void setupLookAndKeys();
    void setupStatusBar();
    void startMonitor();

    // The item list's own state (model, filter), defined in form_kdmain_items.cpp.
    struct ItemList;
    struct ItemListDeleter
    {
        void operator()(ItemList *list) const;
    };

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TFormKDMain> ui;
    CommandRunner m_commands;
    std::unique_ptr<ItemList, ItemListDeleter> m_itemList;
    QTimer m_clock; // Timer1
    std::unique_ptr<TConThread> m_monitor;
    bool Online = false;
    bool m_shown = false;
    // A settings problem met while the window was made, told when it is shown.
    QString m_startProblem;

    LockInhibitor m_lockInhibitor;
    IdleWatch *m_idleWatch = nullptr; // children of the window
    ScreenLockWatch *m_screenLockWatch = nullptr;
    int m_lockAfterMinutes = 0;
    // Why the latest lock was asked for; it may still wait for a long operation.
    std::optional<LockReason> m_requestedLock;
    // An entry left unsaved at the lock, and whose it is.
    std::unique_ptr<EntryDraft> m_keptEntry;
    int m_keptEntryUserId = 0;
};
