// The item list with its filter, and the commands on entries.
#include "busycursor.h"
#include "clipboard.h"
#include "dm_database.h"
#include "form_kdmain.h"
#include "form_pientry.h"
#include "itemcolumns.h"
#include "itemgrid.h"
#include "itemgroup.h"
#include "itemlistmodel.h"
#include "messages.h"
#include "settingfallback.h"
#include "shellopen.h"
#include "ui_form_kdmain.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"

#include <QShortcut>
#include <functional>
#include <stdexcept>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Not a group of the server's: the favourites button filters on the favourite cell.
constexpr int kGroupFavourites = -1;
// Longest wait before a copied password leaves the clipboard: a day.
constexpr int kMaxClipboardClearSeconds = 24 * 60 * 60;

// Callers use this as a guard and carry on as if the condition holds: EditItemOfId indexes with
// its row right after refusing a negative one. That relies on AbortCommand not returning.
[[noreturn]] void refuse(const QString &message)
{
    ShowMessage(message);
    AbortCommand();
}

void requireListRows(const ItemGrid &grid)
{
    // Row 0 of the grid is not an entry, so a count of 1 is still an empty list. ItemListModel
    // differs: its entries start at row 0.
    if (grid.rowCount() < 2)
        refuse(QStringLiteral("No data in the list."));
}

void requireSelectedRow(const ItemGrid &grid)
{
    // The first entry is row 1, so 0 and negative values both count as no selection.
    if (grid.selectedRow() < 1)
        refuse(QStringLiteral("No data is selected."));
}

// Tests the state the monitor last reported and does not contact the server, so the call that
// follows can still fail.
void requireOnline(bool online)
{
    if (!online)
        refuse(QStringLiteral("No access to the cloud.\r\nPlease try again when you are online."));
}

// A cell that is not a number throws instead of calling refuse: this is bad data, not a user's
// slip, so it goes to the general error report with the cell's text in it.
int itemIdAt(const ItemGrid &grid, int row)
{
    if (const std::optional<int> itemId = grid.integerAt(ItemColumn::kItemId, row))
        return *itemId;
    throw std::runtime_error(QStringLiteral("\"%1\" is not a valid item identifier.")
                                 .arg(grid.cellText(ItemColumn::kItemId, row))
                                 .toStdString());
}

QDateTime entryDateAt(const ItemGrid &grid, int row)
{
    if (const std::optional<QDateTime> date = grid.dateTimeAt(ItemColumn::kEntryDate, row))
        return *date;
    throw std::runtime_error(QStringLiteral("\"%1\" is not a valid date and time.")
                                 .arg(grid.cellText(ItemColumn::kEntryDate, row))
                                 .toStdString());
}

// Only a web address may reach the shell: anything else would be opened as a
// local file or program.
bool isWebAddress(const QString &address)
{
    const QUrl target = ShellOpenUrl(address);
    const QString scheme = target.scheme();
    return target.isValid() && (scheme == u"http" || scheme == u"https") &&
           !target.host().isEmpty();
}

enum class EntryMode { View, Edit };

// Prepares the dialog with one entry's cells and shows it. True when the
// list must be loaded again: the entry was saved, or the server refused to
// save it, which it does when the entry is gone, so its row must not stay.
bool ShowEntry(TformpiEntry &dialog, int itemId, const QDateTime &entryDate,
               const std::function<QString(int column)> &cell, EntryMode mode)
{
    // The cells come through a callback because the callers read from different places:
    // ShowSelectedEntry from the grid, EditItemOfId from the model. The password cell is passed on
    // as stored, without being decrypted here.
    if (mode == EntryMode::Edit)
        dialog.InitEditEntry(itemId, entryDate, cell(ItemColumn::kGroupName),
                             cell(ItemColumn::kTitle), cell(ItemColumn::kLoginName),
                             cell(ItemColumn::kPassword), cell(ItemColumn::kWebAddress),
                             cell(ItemColumn::kNote), cell(ItemColumn::kFavourite));
    else
        dialog.InitViewEntry(itemId, entryDate, cell(ItemColumn::kGroupName),
                             cell(ItemColumn::kTitle), cell(ItemColumn::kLoginName),
                             cell(ItemColumn::kPassword), cell(ItemColumn::kWebAddress),
                             cell(ItemColumn::kNote), cell(ItemColumn::kFavourite));
    // The order matters: exec() must have returned before the dialog can tell whether the server
    // refused the save.
    return dialog.exec() == TformpiEntry::kSaved || dialog.ServerRefusedSave();
}

bool ShowSelectedEntry(TformpiEntry &dialog, const ItemGrid &grid, EntryMode mode)
{
    // The row is read once, so the identifier, the date and the cells come from the same entry. A
    // bad identifier or date throws before the dialog opens.
    const int row = grid.selectedRow();
    return ShowEntry(
        dialog, itemIdAt(grid, row), entryDateAt(grid, row),
        [&grid, row](int column) { return grid.cellText(column, row); }, mode);
}

// A large list's reply frames and the rows it replaces are freed once it is
// stored; give their pages back instead of keeping them for good.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    // malloc_trim belongs to glibc; with another C library this function does nothing.
    malloc_trim(0);
#endif
}

// Brings the setting into a usable range: a negative value gives the default, 100000 is cut to
// 86400, and 0 is passed on unchanged.
int clipboardClearSeconds()
{
    const int seconds =
        ReadConfigIntegerOrDefault(QLatin1StringView(Settings::kSectionUserDetails),
                                   QLatin1StringView(Settings::kKeyClipboardClearSeconds),
                                   Settings::kDefaultClipboardClearSeconds);
    if (seconds < 0)
        return Settings::kDefaultClipboardClearSeconds;
    return std::min(seconds, kMaxClipboardClearSeconds);
}

} // namespace

// Defined here so that the header needs no more than a forward declaration. The window's handlers
// use it without a null check, so CreateItemList must run before any of them.
struct TFormKDMain::ItemList
{
    // Owned by the window's member, which goes before the window's children.
    ItemList(QTableView *view, QObject *window)
        : grid(view, window)
        , clipboard(window)
    {
    }
    // A password still on the clipboard leaves it with the window: at exit,
    // the desktop's clipboard manager would otherwise keep it for good.
    ~ItemList() { clipboard.clearSecret(); }

    ItemGrid grid;
    ClipboardCopier clipboard;
};

// The delete has to stand where ItemList is a complete type; other files that include the header
// see just its declaration.
void TFormKDMain::ItemListDeleter::operator()(ItemList *list) const
{
    delete list;
}

void TFormKDMain::CreateItemList()
{
    m_itemList.reset(new ItemList(ui->gPL, this));
    ui->lblGrpStatus->setStyleSheet(QStringLiteral("color: navy;"));
    ui->gPL->setAccessibleName(QStringLiteral("Password entries"));

    // Keys shown in the menus. Those of the selected row's commands that
    // would surprise elsewhere (Delete, Ctrl+C) act only in the grid.
    ui->mNewPE->setShortcuts(QKeySequence::New);
    ui->mEditPE->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ui->mCopyLN->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    ui->mGotoURL->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    // A WidgetShortcut fires only while a widget that holds the action has the focus, so the two
    // actions are added to the grid as well as limited to it.
    for (QAction *gridOnly : {ui->mDelPE, ui->mCopyPW}) {
        gridOnly->setShortcutContext(Qt::WidgetShortcut);
        ui->gPL->addAction(gridOnly);
    }
    ui->mDelPE->setShortcuts(QKeySequence::Delete);
    ui->mCopyPW->setShortcuts(QKeySequence::Copy);
    // Qt treats the main Return key and the keypad's Enter as different keys, so each gets its own
    // shortcut.
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *editKey =
            new QShortcut(QKeySequence(enter), ui->gPL, nullptr, nullptr, Qt::WidgetShortcut);
        // Runs through m_commands because sbEditPWClick may abort, and the abort has to end in a
        // runner.
        connect(editKey, &QShortcut::activated, this,
                [this] { m_commands.run([this] { sbEditPWClick(); }); });
    }

    // Keys of the logged-in view only.
    auto *refetch = new QShortcut(QKeySequence::Refresh, ui->pMain, nullptr, nullptr,
                                  Qt::WidgetWithChildrenShortcut);
    // The shortcut belongs to pMain and its children, so the key does not fetch a list while the
    // focus is in the login view.
    connect(refetch, &QShortcut::activated, this,
            [this] { m_commands.run([this] { sbRefetchClick(); }); });
    ui->sbRefetch->setToolTip(QStringLiteral("Fetch the list again (%1)")
                                  .arg(refetch->key().toString(QKeySequence::NativeText)));
    auto *find = new QShortcut(QKeySequence::Find, ui->pMain, nullptr, nullptr,
                               Qt::WidgetWithChildrenShortcut);
    // Selecting the old text lets the next key typed replace it. Nothing here can abort, so no
    // command runner is needed.
    connect(find, &QShortcut::activated, this, [this] {
        ui->eSearch->setFocus(Qt::ShortcutFocusReason);
        ui->eSearch->selectAll();
    });
    ui->eSearch->setToolTip(QStringLiteral("Search titles (%1); Esc clears")
                                .arg(find->key().toString(QKeySequence::NativeText)));
    auto *clearSearch = new QShortcut(QKeySequence(Qt::Key_Escape), ui->pMain, nullptr, nullptr,
                                      Qt::WidgetWithChildrenShortcut);
    connect(clearSearch, &QShortcut::activated, ui->eSearch, &QLineEdit::clear);
}

// Clears more than the rows: a copied password leaves the clipboard too, which is how a lock or
// logout that ends in ShowLoginView removes it.
void TFormKDMain::ClearItemList()
{
    m_itemList->grid.clearRows();
    m_itemList->grid.clearFilter();
    m_itemList->grid.applyFilter();
    m_itemList->clipboard.clearSecret();
}

// Replaces the rows with a fresh table, then filters them again. When the user declines to load
// offline, the abort also skips whatever the caller had planned next, such as the new analysis in
// refreshReport.
void TFormKDMain::LoadItemList()
{
    if (!Online && !AskYesNo(QStringLiteral("You are not online, still try loading data?"),
                             MessageKind::Information))
        AbortCommand();
    ItemGrid &grid = m_itemList->grid;
    // Read before clearRows, which takes the selection away. An identifier is kept instead of a
    // row number because the new table may place the entry elsewhere.
    const std::optional<int> selected = grid.selectedItemId();
    // A failed call leaves the list without rows, never with stale ones.
    grid.clearRows();
    // Declared outside the block so that the table outlives the busy cursor, which ends with the
    // block even when the call throws.
    CompactTable table;
    {
        const BusyCursor busy;
        table = m_database.LoadItemTable();
    }
    grid.setTable(std::move(table), selected);
    returnFreedMemory();
    ApplyItemFilter();
    // Reached after a successful load only, so a failed one does not invite the user to import.
    // The count is the model's, which includes rows the filter hides.
    showEmptyVault();
}

void TFormKDMain::ApplyItemFilter()
{
    ItemGrid &grid = m_itemList->grid;
    grid.clearFilter();
    // The text is matched from the start of the title: "ma" becomes "ma*", and an empty search
    // leaves just "*".
    grid.addCondition(ItemColumn::kTitle, ui->eSearch->text() + u'*', Qt::CaseInsensitive);
    const int group = SelectedGroupCode();
    // The favourites code is no group identifier, so it tests the favourite cell instead of the
    // group column. "All" adds no condition.
    if (group == kGroupFavourites)
        grid.addCondition(ItemColumn::kFavourite, QLatin1StringView(ItemColumn::kFavouriteYes),
                          Qt::CaseInsensitive);
    else if (group != ItemGroup::kAll)
        grid.addCondition(ItemColumn::kGroupId, QString::number(group), Qt::CaseInsensitive);
    grid.applyFilter();
}

// Besides returning the code this sets the status line, so the text changes together with the
// filter in ApplyItemFilter.
int TFormKDMain::SelectedGroupCode()
{
    struct Choice
    {
        QToolButton *button;
        int code;
        QString status;
    };
    const Choice choices[] = {
        {ui->sbGrpAll, ItemGroup::kAll, QStringLiteral("Showing all items")},
        {ui->sbGrpPersonal, ItemGroup::kPersonal,
         QStringLiteral("Showing items from personal group.")},
        {ui->sbGrpWork, ItemGroup::kWork, QStringLiteral("Showing items from work group.")},
        {ui->sbGrpFav, kGroupFavourites, QStringLiteral("Showing items from favourites group.")},
    };
    for (const Choice &choice : choices) {
        if (choice.button->isChecked()) {
            ui->lblGrpStatus->setText(choice.status);
            return choice.code;
        }
    }
    // The four buttons are exclusive and one starts pressed; "All" is the fallback all the same.
    ui->lblGrpStatus->setText(choices[0].status);
    return ItemGroup::kAll;
}

// Presses no button itself: ApplyItemFilter reads whichever group button is down.
void TFormKDMain::sbGrpWorkClick()
{
    ApplyItemFilter();
}

void TFormKDMain::mGrpAllClick()
{
    RequireLogin();
    // The button must be pressed before the filter runs, because SelectedGroupCode reads it.
    // setChecked does not emit clicked(), so the filter is applied explicitly.
    ui->sbGrpAll->setChecked(true);
    ApplyItemFilter();
}

void TFormKDMain::mGrpFavClick()
{
    RequireLogin();
    ui->sbGrpFav->setChecked(true);
    ApplyItemFilter();
}

void TFormKDMain::mGrpPersonalClick()
{
    RequireLogin();
    ui->sbGrpPersonal->setChecked(true);
    ApplyItemFilter();
}

void TFormKDMain::mGrpWorkClick()
{
    RequireLogin();
    ui->sbGrpWork->setChecked(true);
    ApplyItemFilter();
}

// Works on the rows already loaded, so typing causes no call to the server.
void TFormKDMain::eSearchChangeTracking()
{
    ApplyItemFilter();
}

void TFormKDMain::sbRefetchClick()
{
    LoadItemList();
}

// Does not ask for a connection, since the entry is shown from the cells already in the list.
void TFormKDMain::sbViewPWClick()
{
    RequireLogin();
    requireListRows(m_itemList->grid);
    requireSelectedRow(m_itemList->grid);
    // The window is the parent, and that is how keepUnsavedEntry finds an open entry when the
    // vault locks.
    const auto dialog = std::make_unique<TformpiEntry>(m_database, this);
    // The dialog has closed by the time followEntryDialog starts, because its argument is
    // evaluated first; SessionEnded() is then up to date.
    followEntryDialog(*dialog, ShowSelectedEntry(*dialog, m_itemList->grid, EntryMode::View));
}

void TFormKDMain::sbNewPWClick()
{
    RequireLogin();
    requireOnline(Online);
    const auto dialog = std::make_unique<TformpiEntry>(m_database, this);
    dialog->InitNewEntry();
    // A refused save does not reload here, unlike for an edit: a new entry has no row that could
    // be stale.
    followEntryDialog(*dialog, dialog->exec() == TformpiEntry::kSaved);
}

void TFormKDMain::sbEditPWClick()
{
    RequireLogin();
    requireListRows(m_itemList->grid);
    requireSelectedRow(m_itemList->grid);
    requireOnline(Online);
    const auto dialog = std::make_unique<TformpiEntry>(m_database, this);
    followEntryDialog(*dialog, ShowSelectedEntry(*dialog, m_itemList->grid, EntryMode::Edit));
}

// Looks the entry up in the model, not in the selection, so the health report can open one that
// the filter hides.
bool TFormKDMain::EditItemOfId(int itemId)
{
    RequireLogin();
    requireOnline(Online);
    const ItemListModel &items = m_itemList->grid.items();
    const int row = items.rowOfInteger(ItemColumn::kItemId, itemId);
    if (row < 0)
        refuse(QStringLiteral("The entry is no longer in the list."));
    // The model takes row before column while the grid takes column before row. Both accept plain
    // integers, so a swapped pair would still compile.
    const std::optional<QDateTime> entryDate = items.dateTimeAt(row, ItemColumn::kEntryDate);
    if (!entryDate)
        throw std::runtime_error(QStringLiteral("\"%1\" is not a valid date and time.")
                                     .arg(items.cellText(row, ItemColumn::kEntryDate))
                                     .toStdString());
    const auto dialog = std::make_unique<TformpiEntry>(m_database, this);
    const bool listChanged = ShowEntry(
        *dialog, itemId, *entryDate,
        [&items, row](int column) { return items.cellText(row, column); }, EntryMode::Edit);
    // May reload the list, after which the row found above can belong to another entry; it must
    // not be used from here on.
    followEntryDialog(*dialog, listChanged);
    // Can be true even when the session ended, which is why editReportedEntry checks the login
    // before it analyses the list again.
    return listChanged;
}

// Gives a reference to the live model, not a copy: its contents change with the next load or
// clear.
const ItemListModel &TFormKDMain::ListedItems() const
{
    return m_itemList->grid.items();
}

// The ended session is tested first, because without one there is no user whose list could be
// loaded.
void TFormKDMain::followEntryDialog(const TformpiEntry &dialog, bool listChanged)
{
    if (dialog.SessionEnded())
        ReturnToLoginView(); // the dialog has told the user why
    else if (listChanged)
        LoadItemList();
}

void TFormKDMain::sbDelPWClick()
{
    const ItemGrid &grid = m_itemList->grid;
    RequireLogin();
    requireListRows(grid);
    requireSelectedRow(grid);
    requireOnline(Online);
    // The default answer is No, so a stray Enter does not delete the entry.
    if (!AskYesNo(QStringLiteral("You are about to delete selected entry!\r\n"
                                 "It will be permanently deleted.\r\n\r\nDelete it now?"),
                  MessageKind::Warning, DefaultAnswer::No))
        AbortCommand();
    int itemId = itemIdAt(grid, grid.selectedRow());
    bool deleted = false;
    {
        // The block ends the busy cursor before the failure message appears.
        const BusyCursor busy;
        deleted = m_database.DeleteItem(itemId);
    }
    // The server refuses an entry that is already gone: reload either way so
    // that a dead row does not stay in the list.
    if (!deleted)
        ShowMessage(QStringLiteral("Failed to delete entry."));
    LoadItemList();
}

void TFormKDMain::sbCopyLNClick()
{
    const ItemGrid &grid = m_itemList->grid;
    RequireLogin();
    requireListRows(grid);
    requireSelectedRow(grid);
    // No clearing time is given for a login name, unlike for the password in sbCopyPWClick.
    m_itemList->clipboard.copyText(*ui->eClipBoard,
                                   grid.cellText(ItemColumn::kLoginName, grid.selectedRow()));
}

void TFormKDMain::sbCopyPWClick()
{
    const ItemGrid &grid = m_itemList->grid;
    RequireLogin();
    requireListRows(grid);
    requireSelectedRow(grid);
    // The list holds the password encrypted; it is decrypted at the moment of copying. The delay
    // setting is read at each copy too.
    const QString password = DecryptText(grid.cellText(ItemColumn::kPassword, grid.selectedRow()));
    m_itemList->clipboard.copySecret(*ui->eClipBoard, password, clipboardClearSeconds());
}

void TFormKDMain::sbGoToURLClick()
{
    const ItemGrid &grid = m_itemList->grid;
    RequireLogin();
    requireListRows(grid);
    requireSelectedRow(grid);
    const QString address = grid.cellText(ItemColumn::kWebAddress, grid.selectedRow());
    if (address.isEmpty())
        refuse(QStringLiteral("No URL found."));
    const QString prefix = address.first(std::min<qsizetype>(4, address.size())).toLower();
    if ((prefix == u"http" || prefix == u"www.") && isWebAddress(address))
        ShellOpen(address);
    else
        ShowMessage(QStringLiteral("Not a valid URL."));
}

// Editing is refused offline, so a double click then falls back to viewing.
void TFormKDMain::gPLDblClick()
{
    if (Online)
        sbEditPWClick();
    else
        sbViewPWClick();
}
