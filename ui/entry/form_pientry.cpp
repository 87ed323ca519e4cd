/*
 * Lets the user fill in one entry and sends it to the database. The constructor builds the widgets
 * and binds the commands; an Init method then fills the fields and sets the baseline that
 * HasUnsavedChanges() compares with. Save runs bSaveClick(), which checks the texts, lets
 * SaveEntry() send them and closes the dialog only on success. Draft() and InitFromDraft() carry
 * the same state, baseline included, over to another dialog.
 */
#include "form_pientry.h"

#include "busycursor.h"
#include "clock.h"
#include "dm_database.h"
#include "entrydate.h"
#include "entryrules.h"
#include "fieldlimits.h"
#include "iconbuttonnames.h"
#include "itemgroup.h"
#include "itemrow.h"
#include "messages.h"
#include "passwordreveal.h"
#include "passwordsuggestion.h"
#include "settingfallback.h"
#include "strengthmeter.h"
#include "ui_form_pientry.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"

#include <QAction>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

// Outside any namespace: Q_INIT_RESOURCE declares a function of the global one.
static void registerEntryIcons()
{
    Q_INIT_RESOURCE(entry);
}

namespace {

const QString kGroupAllText = QLatin1StringView(ItemGroup::kAllName);

// Never returns: AbortCommand() leaves the running command, so bSaveClick() cannot reach done()
// after a refusal.
[[noreturn]] void refuse(const QString &message)
{
    ShowMessage(message);
    AbortCommand();
}

} // namespace

TformpiEntry::TformpiEntry(TdmDatabase &database, QWidget *owner)
    : QDialog(owner)
    , m_database(database)
    , ui(std::make_unique<Ui::TformpiEntry>())
{
    registerEntryIcons();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The larger value is taken for width and height separately: a hint of 500 x 300 gives 500 x
    // 369.
    setFixedSize(minimumSizeHint().expandedTo(QSize(475, 369)));

    ui->dED->setTimeSpec(Qt::LocalTime);
    ui->dED->setDisplayFormat(EntryDateFormat());
    // Completing "p" to "Personal" would quietly change what the user typed.
    ui->ceGroup->completer()->setCaseSensitivity(Qt::CaseSensitive);
    ui->ceGroup->setCurrentIndex(-1);

    EditButton1 =
        ui->ePW->addAction(QIcon(QStringLiteral(":/icons/wand.svg")), QLineEdit::TrailingPosition);
    EditButton1->setObjectName(QStringLiteral("EditButton1"));
    EditButton1->setText(QStringLiteral("Suggest a password"));
    EditButton1->setToolTip(QStringLiteral("Fills the password field with a new random password"));
    PasswordReveal::AddTo(ui->ePW);
    ui->ePWStrength->watch(ui->ePW);
    ui->ePWStrength->setUser(m_database.ud);
    ui->ePWStrength->addKnownWordFields({ui->eAT, ui->eLN});
    // Must follow the adding of the suggest and reveal actions, since only buttons that exist now
    // are named.
    NameLineEditButtons(*this);

    ui->bSave->setDefault(true);
    m_commands.bind(ui->bSave, &QPushButton::clicked, this, &TformpiEntry::bSaveClick);
    m_commands.bind(ui->bCancel, &QPushButton::clicked, this, &TformpiEntry::bCancelClick);
    m_commands.bind(EditButton1, &QAction::triggered, this, &TformpiEntry::EditButton1Click);
    FormCreate();
}

TformpiEntry::~TformpiEntry() = default;

void TformpiEntry::FormCreate()
{
    // Read once per dialog, for SuggestPassword(). A setting that cannot be read gives the
    // default, so the dialog still opens.
    minPassLength = SuggestionLength(ReadConfigIntegerOrDefault(
        QLatin1StringView(Settings::kSectionUserDetails),
        QLatin1StringView(Settings::kKeyMinPasswordLength), Settings::kDefaultMinPasswordLength));
}

void TformpiEntry::InitNewEntry()
{
    newEntry = true;
    setTitleForMode();
    // The clock is read once, so that the milliseconds taken off belong to the same moment:
    // 10:15:30.250 less 250 ms gives 10:15:30.000.
    const QDateTime now = CurrentDateTime();
    // A whole second: the list shows seconds, nothing finer.
    ui->dED->setDateTime(now.addMSecs(-now.time().msec()));
    ui->ceGroup->setEditText(kGroupAllText);
    ui->eAT->setFocus();
    // Taken last, once the date and group are filled in, so that an untouched new entry counts as
    // unchanged.
    m_preparedValues = fieldValues();
}

void TformpiEntry::InitEditEntry(int piID, const QDateTime &eDate, const QString &grp,
                                 const QString &AT, const QString &LN, const QString &PW,
                                 const QString &url, const QString &note, const QString &Fav)
{
    newEntry = false;
    setTitleForMode();
    fillFromRow(piID, eDate, grp, AT, LN, PW, url, note, Fav);
    ui->eAT->setFocus();
    m_preparedValues = fieldValues();
}

void TformpiEntry::InitViewEntry(int piID, const QDateTime &eDate, const QString &grp,
                                 const QString &AT, const QString &LN, const QString &PW,
                                 const QString &url, const QString &note, const QString &Fav)
{
    // Set directly, because setTitleForMode() knows only the create and edit titles.
    setWindowTitle(QStringLiteral("Viewing Password Entry"));
    newEntry = false;
    fillFromRow(piID, eDate, grp, AT, LN, PW, url, note, Fav);
    ui->ceGroup->setEnabled(false);
    for (QLineEdit *field : {ui->eAT, ui->eLN, ui->ePW, ui->eURL})
        field->setReadOnly(true);
    ui->mNote->setReadOnly(true);
    // A read-only field still accepts setText(), so the suggest button has to go or it could
    // replace the password shown.
    EditButton1->setVisible(false);
    ui->cbFv->setEnabled(false);
    ui->bSave->hide();
    ui->bCancel->setText(QStringLiteral("Close"));
    ui->bCancel->setDefault(true);
    ui->bCancel->setFocus();
    m_preparedValues = fieldValues();
}

void TformpiEntry::InitFromDraft(const EntryDraft &draft)
{
    newEntry = draft.newEntry;
    setTitleForMode();
    if (!newEntry) {
        ui->eiID->setText(QString::number(draft.itemId));
        ui->dED->setReadOnly(true);
    }
    ui->dED->setDateTime(draft.entryDate);
    ui->ceGroup->setEditText(draft.group);
    ui->eAT->setText(draft.title);
    ui->eLN->setText(draft.loginName);
    // The draft holds the password as typed, so it is not decrypted here as fillFromRow() does
    // with a stored one.
    ui->ePW->setText(draft.password);
    ui->eURL->setText(draft.webAddress);
    // Set first even when the note was edited, because noteToSend() takes the line-break style
    // from the original.
    setNote(draft.originalNote);
    if (draft.noteEdited) {
        ui->mNote->setPlainText(draft.note);
        // setPlainText() leaves the document unmodified. Without this flag noteToSend() would
        // return the original note and the restored edits would be lost.
        ui->mNote->document()->setModified(true);
    }
    ui->cbFv->setChecked(draft.favourite);
    ui->eAT->setFocus();
    // Calling fieldValues() here instead would make the restored edits the new baseline, and
    // Escape would then close the dialog over them.
    m_preparedValues = draft.preparedValues;
}

EntryDraft TformpiEntry::Draft() const
{
    EntryDraft draft;
    draft.newEntry = newEntry;
    draft.itemId = newEntry ? 0 : ui->eiID->text().toInt();
    draft.entryDate = ui->dED->dateTime();
    draft.group = ui->ceGroup->currentText();
    draft.title = ui->eAT->text();
    draft.loginName = ui->eLN->text();
    draft.password = ui->ePW->text();
    draft.webAddress = ui->eURL->text();
    draft.note = noteToSend();
    draft.noteEdited = ui->mNote->document()->isModified();
    draft.originalNote = m_originalNote;
    draft.favourite = ui->cbFv->isChecked();
    draft.preparedValues = m_preparedValues;
    return draft;
}

void TformpiEntry::setTitleForMode()
{
    setWindowTitle(newEntry ? QStringLiteral("Create New Password Entry")
                            : QStringLiteral("Edit Password Entry"));
}

void TformpiEntry::fillFromRow(int piID, const QDateTime &eDate, const QString &grp,
                               const QString &AT, const QString &LN, const QString &PW,
                               const QString &url, const QString &note, const QString &Fav)
{
    ui->eiID->setText(QString::number(piID));
    ui->dED->setDateTime(eDate);
    ui->dED->setReadOnly(true);
    ui->ceGroup->setEditText(grp);
    ui->eAT->setText(AT);
    ui->eLN->setText(LN);
    // PW arrives scrambled; the field, the strength meter and the baseline work with the plain
    // text.
    ui->ePW->setText(DecryptText(PW));
    ui->eURL->setText(url);
    setNote(note);
    ui->cbFv->setChecked(Fav == QLatin1StringView(ItemColumn::kFavouriteYes));
}

void TformpiEntry::setNote(const QString &note)
{
    m_originalNote = note;
    ui->mNote->setPlainText(note);
    // A cleared flag is what tells noteToSend() that the user has not touched the note.
    ui->mNote->document()->setModified(false);
}

void TformpiEntry::bSaveClick()
{
    const EntryTexts entry{
        ui->ceGroup->currentText(), ui->eAT->text(), ui->eLN->text(), ui->ePW->text(),
        ui->eURL->text(),           noteToSend()};
    // Only the first refusal is shown; the user meets the next one at the next Save.
    if (const std::optional<QString> refusal = EntryRules::firstRefusal(entry))
        refuse(*refusal);
    // False covers an unusable scrambled password, a failed connection and a refused save alike,
    // hence the general wording.
    if (!SaveEntry())
        refuse(QStringLiteral("Failed to save the data."));
    done(kSaved);
}

void TformpiEntry::bCancelClick()
{
    done(kCancelled);
}

void TformpiEntry::EditButton1Click()
{
    ui->ePW->setText(SuggestPassword());
}

QString TformpiEntry::SuggestPassword() const
{
    return SuggestedPassword(minPassLength);
}

bool TformpiEntry::SaveEntry()
{
    const QString scrambled = EncryptText(ui->ePW->text());
    // The limit applies to the scrambled text, not to what was typed, and is checked before
    // connecting, so that nothing is sent.
    if (scrambled.isEmpty() || scrambled.size() > FieldLimits::kItemText)
        return false;
    const int groupId = groupIdToSend();
    if (!m_database.initDSSConnection())
        return false;

    // Lives until the method returns, so it covers the server call but not the message
    // bSaveClick() shows after a failure.
    const BusyCursor busy;
    ItemSave item;
    item.itemId = newEntry ? 0 : ui->eiID->text().toInt();
    item.groupId = groupId;
    item.title = ui->eAT->text();
    item.loginAccount = ui->eLN->text();
    item.scrambledPassword = scrambled;
    item.webUrl = ui->eURL->text();
    item.note = noteToSend();
    item.entryDate = ui->dED->dateTime();
    item.favourite = ui->cbFv->isChecked();
    const bool saved = newEntry ? m_database.CreateItem(item) : m_database.EditItem(item);
    // Once true it stays true, even if a later Save succeeds. The early returns above leave it
    // alone, since no save had been sent by then.
    m_serverRefusedSave = m_serverRefusedSave || !saved;
    return saved;
}

// Only the exact Personal and Work names have ids of their own. Other text, such as an empty box
// or a name in different case, is sent as the All group, and the box is changed to show what is
// sent, even if the save then fails.
int TformpiEntry::groupIdToSend()
{
    const QString group = ui->ceGroup->currentText();
    if (group == QLatin1StringView(ItemGroup::kPersonalName))
        return ItemGroup::kPersonal;
    if (group == QLatin1StringView(ItemGroup::kWorkName))
        return ItemGroup::kWork;
    ui->ceGroup->setEditText(kGroupAllText);
    return ItemGroup::kAll;
}

QString TformpiEntry::noteToSend() const
{
    // The editor's plain text changes line breaks and non-breaking spaces:
    // an unchanged note goes back exactly as it came.
    if (!ui->mNote->document()->isModified())
        return m_originalNote;
    // The editor holds every line break as a paragraph separator; an edited
    // note keeps the line-break style it came with.
    const QString lineBreak = m_originalNote.contains(QStringLiteral("\r\n"))
                                  ? QStringLiteral("\r\n")
                                  : QStringLiteral("\n");
    // For example, a note that came as "a\r\nb" and gets a third line "c" goes out as
    // "a\r\nb\r\nc". A new entry has an empty original, so its lines are joined by "\n".
    return ui->mNote->document()->toRawText().replace(QChar::ParagraphSeparator, lineBreak);
}

// Lists are compared position by position, also with the baseline kept in a draft, so the order
// must stay the same. The note is taken from the editor rather than from noteToSend(), so that an
// edit typed and taken back counts as no change.
QStringList TformpiEntry::fieldValues() const
{
    return {ui->dED->dateTime().toString(Qt::ISODateWithMs),
            ui->ceGroup->currentText(),
            ui->eAT->text(),
            ui->eLN->text(),
            ui->ePW->text(),
            ui->eURL->text(),
            ui->mNote->document()->toRawText(),
            ui->cbFv->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
}

void TformpiEntry::keyPressEvent(QKeyEvent *event)
{
    // Escape would drop whatever was typed: it closes only an unchanged dialog.
    if (event->matches(QKeySequence::Cancel) && HasUnsavedChanges()) {
        // Marked as handled and kept from QDialog, whose own handler would reject the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
