/*
 * Leads an import through four pages: source, preview, progress and report. openFile() reads the
 * file and recognises its layout, bPreviewClick() turns the document into rows for m_preview, and
 * bImportClick() hands those rows to a worker thread whose signals drive showProgress() and
 * runFinished(). m_file is empty unless the last file could be read, and Preview depends on it.
 * The column boxes count only for an unencrypted file of unknown layout. m_runGuard is held from
 * just before the run starts until it has finished.
 */
#include "form_import.h"

#include "busycursor.h"
#include "clock.h"
#include "dm_database.h"
#include "importmapper.h"
#include "importreporttext.h"
#include "importthread.h"
#include "messages.h"
#include "ui_form_import.h"
#include "vaultentries.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace {

// First item of each column box, which shifts the file's columns by one: column 0 is item 1.
const char kNoColumn[] = "(none)";
// Columns of free text: cut to fit the view, read whole in their tooltips.
constexpr int kTextColumns[] = {ImportPreviewModel::kTitle, ImportPreviewModel::kReason,
                                ImportPreviewModel::kLogin, ImportPreviewModel::kUrl};
// Below this a text column shows too little to tell rows apart: the view scrolls instead.
constexpr int kNarrowestText = 60;

// The widest each of the widths may be so that together they take no more
// than room: the narrow keep their width, the wide share what is left.
int sharedCap(std::vector<int> widths, int room)
{
    // Ascending order lets the narrow widths leave their unused share to the wider ones. With
    // widths 50, 200, 300 and room 400, the first share is 133 and 50 fits, leaving 350; the next
    // share is 175, less than 200, so the cap is 175 and 50 + 175 + 175 fills the 400.
    std::sort(widths.begin(), widths.end());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int share = room / static_cast<int>(widths.size() - i);
        if (widths[i] > share)
            return share;
        room -= widths[i];
    }
    // Everything fits, so the cap is the widest width and cuts nothing.
    return widths.empty() ? 0 : widths.back();
}

} // namespace

ImportDialog::ImportDialog(TdmDatabase &database, LockInhibitor &lockInhibitor, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , m_lockInhibitor(lockInhibitor)
    , ui(std::make_unique<Ui::ImportDialog>())
{
    ui->setupUi(this);
    ui->gPreview->setModel(&m_preview);
    ui->gPreview->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->gPreview->horizontalHeader()->setStretchLastSection(true);
    ui->gPreview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_commands.bind(ui->bBrowse, &QPushButton::clicked, this, &ImportDialog::bBrowseClick);
    m_commands.bind(ui->eFile, &QLineEdit::editingFinished, this,
                    &ImportDialog::eFileEditingFinished);
    m_commands.bind(ui->bPreview, &QPushButton::clicked, this, &ImportDialog::bPreviewClick);
    m_commands.bind(ui->bBack, &QPushButton::clicked, this, &ImportDialog::bBackClick);
    m_commands.bind(ui->bImport, &QPushButton::clicked, this, &ImportDialog::bImportClick);
    connect(ui->bCancelRun, &QPushButton::clicked, this, &ImportDialog::bCancelRunClick);
    connect(ui->bCancel, &QPushButton::clicked, this, &ImportDialog::reject);
    connect(ui->bCancelPreview, &QPushButton::clicked, this, &ImportDialog::reject);
    connect(ui->bClose, &QPushButton::clicked, this, &ImportDialog::accept);
    // Goes past the override, which would turn the request into a cancelled run while entries are
    // being stored.
    m_commands.setSessionEndedHandler([this] { QDialog::reject(); });
    connect(&m_preview, &ImportPreviewModel::choiceChanged, this,
            &ImportDialog::showPreviewSummary);
    showSource();
}

ImportDialog::~ImportDialog() = default;

void ImportDialog::reject()
{
    // The dialog stays open because runFinished() still has to show what was stored.
    if (m_run && m_run->isRunning()) {
        bCancelRunClick();
        return;
    }
    QDialog::reject();
}

void ImportDialog::bBrowseClick()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import from"), ui->eFile->text(),
        QStringLiteral("Exported entries (*.csv *.mkexport);;All files (*)"));
    if (!path.isEmpty())
        openFile(path);
}

void ImportDialog::eFileEditingFinished()
{
    // editingFinished comes with Enter and again when the focus leaves. Without this test an
    // unchanged path would be read again, and columns chosen by hand would be lost to a fresh
    // guess.
    if (ui->eFile->text() != m_openedPath)
        openFile(ui->eFile->text());
}

void ImportDialog::openFile(const QString &path)
{
    ui->eFile->setText(path);
    // Noted before reading, so a path that fails is not tried and reported again at each loss of
    // focus.
    m_openedPath = path;
    // The previous file is dropped first: if reading fails, Preview must not work on the old one.
    m_file.reset();
    m_format = CsvFormat::Other;
    Fallible<ImportFile> file = ImportFile::read(path);
    if (!file.ok()) {
        showSource();
        ShowMessage(file.error());
        return;
    }
    m_file = std::move(file.value());
    // An encrypted file cannot be looked into before its passphrase is typed, so its layout is
    // left for bPreviewClick() to recognise.
    if (!m_file->needsPassphrase()) {
        const Fallible<CsvDocument> document = m_file->document();
        if (!document.ok()) {
            m_file.reset();
            showSource();
            ShowMessage(document.error());
            return;
        }
        m_format = CsvFormats::recognise(document.value().header);
        fillMapping(document.value().header, CsvFormats::guessMapping(document.value().header));
    }
    showSource();
}

void ImportDialog::showSource()
{
    const bool sealed = m_file && m_file->needsPassphrase();
    ui->gbPassphrase->setVisible(sealed);
    ui->gbMapping->setVisible(m_file && !sealed && m_format == CsvFormat::Other);
    ui->bPreview->setEnabled(m_file.has_value());
    if (!m_file)
        ui->lblFormat->setText(QStringLiteral(
            "Choose a CSV file exported by KeePassXC, Bitwarden, Chrome or Firefox, or a file "
            "exported by Morvale Keldrona."));
    else if (sealed)
        ui->lblFormat->setText(
            QStringLiteral("An encrypted Morvale Keldrona export: type its passphrase."));
    else if (m_format == CsvFormat::Other)
        ui->lblFormat->setText(QStringLiteral("Morvale Keldrona does not know this CSV layout: "
                                              "choose which column holds each field."));
    else
        ui->lblFormat->setText(QStringLiteral("Recognised: %1.").arg(CsvFormats::name(m_format)));
    showPage(kSourcePage);
}

void ImportDialog::showPage(Page page)
{
    // Hidden pages ask for no room, so that the dialog fits the page shown.
    for (int index = 0; index < ui->swPages->count(); ++index) {
        const auto policy = index == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        ui->swPages->widget(index)->setSizePolicy(policy, policy);
    }
    ui->swPages->setCurrentIndex(page);
    // Applies the new size policies at once; the sizeHint() read below would otherwise still
    // reflect the page before.
    layout()->activate();
    // The progress is a bar and a button: the size the preview needed would leave it in a
    // wide empty band.
    if (page == kProgressPage) {
        m_sizeBeforeRun = size();
        moveToSize(sizeHint());
    } else if (m_sizeBeforeRun) {
        // Given back once and then forgotten, so that later page changes leave a size set by the
        // user alone.
        moveToSize(*m_sizeBeforeRun);
        m_sizeBeforeRun.reset();
    }
}

void ImportDialog::moveToSize(const QSize &size)
{
    // Taken before resize(), after which the difference would be nil. Moving by half of it keeps
    // the centre in place: shrinking from 900 to 500 wide moves the dialog 200 to the right.
    const QSize change = this->size() - size;
    resize(size);
    move(pos() + QPoint(change.width() / 2, change.height() / 2));
}

void ImportDialog::fillMapping(const QStringList &header, const ColumnMapping &guess)
{
    const std::pair<QComboBox *, int> fields[] = {
        {ui->cbTitle, guess.title},         {ui->cbLogin, guess.login},
        {ui->cbPassword, guess.password},   {ui->cbUrl, guess.url},
        {ui->cbNote, guess.note},           {ui->cbGroup, guess.group},
        {ui->cbFavourite, guess.favourite}, {ui->cbEntryDate, guess.entryDate}};
    for (const auto &[combo, column] : fields) {
        combo->clear();
        combo->addItem(QLatin1StringView(kNoColumn));
        combo->addItems(header);
        // A guess of -1 means no column and selects item 0, "(none)"; column 2 selects item 3.
        combo->setCurrentIndex(column + 1);
    }
}

ColumnMapping ImportDialog::chosenMapping() const
{
    // Undoes the shift made in fillMapping(): item 0 becomes -1, item 3 becomes column 2. A field
    // added to one method must be added to the other.
    ColumnMapping mapping;
    mapping.title = ui->cbTitle->currentIndex() - 1;
    mapping.login = ui->cbLogin->currentIndex() - 1;
    mapping.password = ui->cbPassword->currentIndex() - 1;
    mapping.url = ui->cbUrl->currentIndex() - 1;
    mapping.note = ui->cbNote->currentIndex() - 1;
    mapping.group = ui->cbGroup->currentIndex() - 1;
    mapping.favourite = ui->cbFavourite->currentIndex() - 1;
    mapping.entryDate = ui->cbEntryDate->currentIndex() - 1;
    return mapping;
}

std::optional<CsvDocument> ImportDialog::openDocument()
{
    // The lambda ends the busy cursor before an error message can appear.
    Fallible<CsvDocument> document = [this] {
        const BusyCursor busy; // an encrypted file's key takes a moment
        return m_file->document(ui->ePassphrase->text());
    }();
    if (!document.ok()) {
        ShowMessage(document.error());
        return std::nullopt;
    }
    return std::move(document.value());
}

void ImportDialog::bPreviewClick()
{
    if (!m_file)
        return;
    const std::optional<CsvDocument> document = openDocument();
    if (!document)
        return;
    // Recognised anew from the opened document, since m_format says nothing about the content of
    // an encrypted file.
    const CsvFormat format = CsvFormats::recognise(document->header);
    // The boxes are read only for a plain file of unknown layout. For an encrypted one they are
    // hidden and may still hold the columns of a file opened earlier.
    const ColumnMapping mapping = m_file->needsPassphrase() || format != CsvFormat::Other
                                      ? CsvFormats::mapping(format, document->header)
                                      : chosenMapping();
    const BusyCursor busy;
    const QList<ImportRecord> records = ImportMapper::map(*document, mapping, CurrentDateTime());
    // Setting the rows emits choiceChanged, which brings the summary and the Import button up to
    // date before the page is shown.
    m_preview.setRows(ImportPreview::build(records, VaultEntries::read(m_database)));
    showPage(kPreviewPage);
    // Comes after showPage() because it divides the width the grid has at that moment.
    fitPreviewColumns();
}

void ImportDialog::fitPreviewColumns()
{
    QTableView &grid = *ui->gPreview;
    // Gives each column its natural width first; those widths are the input for the sharing below.
    // Columns that are not free text keep theirs and reduce the room.
    grid.resizeColumnsToContents();
    // Room for a vertical scroll bar is kept whether or not one is shown yet.
    int room = grid.width() - 2 * grid.frameWidth() - grid.verticalScrollBar()->sizeHint().width();
    std::vector<int> textWidths;
    for (int column = 0; column < ImportPreviewModel::kColumnCount; ++column) {
        if (std::find(std::begin(kTextColumns), std::end(kTextColumns), column) !=
            std::end(kTextColumns))
            textWidths.push_back(grid.columnWidth(column));
        else
            room -= grid.columnWidth(column);
    }
    // The floor also covers a room that is used up or negative. Four wide text columns in a room
    // of 200 would get 50 each; they get 60, and the grid scrolls over the 40 too many.
    const int cap = std::max(sharedCap(textWidths, room), kNarrowestText);
    for (const int column : kTextColumns)
        grid.setColumnWidth(column, std::min(grid.columnWidth(column), cap));
}

void ImportDialog::showPreviewSummary()
{
    // Indexed by status, so another PreviewRow::Status value would need a larger array.
    int counts[4] = {};
    for (const PreviewRow &row : m_preview.rows())
        ++counts[int(row.status)];
    ui->lblPreview->setText(
        QStringLiteral("%1 rows: %2 new, %3 already in the vault or repeated (skipped unless "
                       "ticked), %4 refused, %5 not imported. Nothing is stored until you "
                       "choose Import.")
            .arg(m_preview.rowCount())
            .arg(counts[int(PreviewRow::Status::Ready)])
            .arg(counts[int(PreviewRow::Status::Duplicate)])
            .arg(counts[int(PreviewRow::Status::Refused)])
            .arg(counts[int(PreviewRow::Status::NotImported)]));
    // Counts ticked rows, which can include duplicates, so it may differ from the number of new
    // ones above.
    const int chosen = m_preview.chosenCount();
    ui->bImport->setText(chosen == 1 ? QStringLiteral("Import 1 entry")
                                     : QStringLiteral("Import %1 entries").arg(chosen));
    ui->bImport->setEnabled(chosen > 0);
}

void ImportDialog::bBackClick()
{
    showSource();
}

void ImportDialog::bImportClick()
{
    m_run = std::make_unique<ImportThread>(m_database, m_preview.rows());
    // Both signals are connected before begin(), so that no progress or early finish is missed.
    connect(&m_run->runner(), &ImportRunner::progressed, this, &ImportDialog::showProgress);
    connect(m_run.get(), &QThread::finished, this, &ImportDialog::runFinished);
    // Must come before showProgress(), which leaves the label alone while this button is disabled.
    ui->bCancelRun->setEnabled(true);
    showProgress(0, m_run->runner().total());
    showPage(kProgressPage);
    ui->bCancelRun->setFocus();
    // Taken before the thread starts, so that no part of the run goes without it.
    m_runGuard.emplace(m_lockInhibitor);
    m_run->begin();
}

void ImportDialog::showProgress(int stored, int total)
{
    ui->pbImport->setRange(0, total);
    ui->pbImport->setValue(stored);
    // The disabled button marks a cancelled run: progress still arriving moves the bar but must
    // not overwrite the cancelling text. The label names the entry in hand, so 0 stored of 20
    // reads "entry 1 of 20", and min() keeps 20 stored from reading 21.
    if (ui->bCancelRun->isEnabled())
        ui->lblProgress->setText(QStringLiteral("Storing entry %1 of %2...")
                                     .arg(std::min(stored + 1, total))
                                     .arg(total));
}

void ImportDialog::bCancelRunClick()
{
    if (!m_run || !m_run->isRunning())
        return;
    // Only asks the run to stop. The page stays until the thread's finished signal leads to
    // runFinished().
    m_run->runner().cancel();
    ui->bCancelRun->setEnabled(false);
    ui->lblProgress->setText(
        QStringLiteral("Cancelling: the entries already sent are being stored..."));
}

void ImportDialog::runFinished()
{
    // Nothing is being stored any more, so the vault may lock while the report is read.
    m_runGuard.reset();
    const ImportReport &report = m_run->report();
    m_storedAny = !report.stored.isEmpty();
    m_sessionEnded = report.sessionEnded;
    ui->lblReport->setText(ImportReportText::summary(report));
    ui->mReport->setPlainText(ImportReportText::details(report));
    showPage(kReportPage);
    ui->bClose->setFocus();
}
