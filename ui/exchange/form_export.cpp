/*
 * Collects a target file, a format and the login password, reads the vault's entries in the
 * window's thread and writes them out in a worker thread. bExportClick() checks the input, asks
 * about plain files, reads and hands the entries to startWriting(); the thread's finished signal
 * brings control back to writeFinished(). The worker leaves its outcome in m_writeError, which the
 * window reads only after that signal. While the thread runs the dialog is disabled and reject()
 * does nothing.
 */
#include "form_export.h"

#include "busycursor.h"
#include "messages.h"
#include "passwordreveal.h"
#include "ui_form_export.h"
#include "vaultexport.h"

#include <QDir>
#include <QFileDialog>

const char kPlainExportWarning[] =
    "The file will hold every password of your vault in clear text: anyone who can read the "
    "file can read them all.\r\nExport anyway?";

ExportDialog::ExportDialog(TdmDatabase &database, LockInhibitor &lockInhibitor, QWidget *parent)
    : QDialog(parent)
    , m_database(database)
    , m_lockInhibitor(lockInhibitor)
    , ui(std::make_unique<Ui::ExportDialog>())
{
    ui->setupUi(this);
    PasswordReveal::AddTo(ui->ePassword);
    // Calls the base class directly: the override would ignore the request while a file is being
    // written.
    m_commands.setSessionEndedHandler([this] { QDialog::reject(); });
    m_commands.bind(ui->bBrowse, &QPushButton::clicked, this, &ExportDialog::bBrowseClick);
    m_commands.bind(ui->bExport, &QPushButton::clicked, this, &ExportDialog::bExportClick);
    connect(ui->bCancel, &QPushButton::clicked, this, &ExportDialog::reject);
    // Switching format fires toggled for the button going off and for the one coming on.
    // formatChanged() works from the current state, so running it twice does no harm.
    for (QRadioButton *format : {ui->rbOwnCsv, ui->rbBitwardenCsv, ui->rbEncrypted})
        connect(format, &QRadioButton::toggled, this, &ExportDialog::formatChanged);
    formatChanged();
}

ExportDialog::~ExportDialog()
{
    // The worker stores its result through this, and destroying a QThread that still runs ends the
    // program, so the members must outlive the write.
    if (m_writer)
        m_writer->wait();
}

void ExportDialog::reject()
{
    if (!isWriting())
        QDialog::reject();
}

ExportFormat ExportDialog::chosenFormat() const
{
    if (ui->rbEncrypted->isChecked())
        return ExportFormat::Encrypted;
    // Our own CSV is also the answer when no button is checked.
    return ui->rbBitwardenCsv->isChecked() ? ExportFormat::BitwardenCsv : ExportFormat::KeldronaCsv;
}

void ExportDialog::formatChanged()
{
    const bool sealed = chosenFormat() == ExportFormat::Encrypted;
    ui->gbPassphrase->setVisible(sealed);
    ui->lblWarning->setVisible(!sealed);
}

void ExportDialog::bBrowseClick()
{
    const bool sealed = chosenFormat() == ExportFormat::Encrypted;
    // A name already in the field is offered again as it stands, whatever its extension; only an
    // empty field gets a name that suits the format.
    const QString suggested =
        ui->eFile->text().isEmpty()
            ? QDir::home().filePath(sealed ? QStringLiteral("keldrona-export.mkexport")
                                           : QStringLiteral("keldrona-export.csv"))
            : ui->eFile->text();
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export to"), suggested,
                                     sealed ? QStringLiteral("Encrypted export (*.mkexport)")
                                            : QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        ui->eFile->setText(path);
}

QString ExportDialog::FirstFailedCheck() const
{
    // The path is trimmed here as it is in startWriting(), so a name of blanks counts as none. An
    // empty result means that every check passed.
    if (ui->eFile->text().trimmed().isEmpty())
        return QStringLiteral("Please choose the file to write.");
    if (chosenFormat() == ExportFormat::Encrypted) {
        if (ui->ePassphrase->text().isEmpty())
            return QString::fromLatin1(kNoPassphraseMessage);
        if (ui->eVerifyPassphrase->text() != ui->ePassphrase->text())
            return QStringLiteral("The passphrases do not match.");
    }
    if (ui->ePassword->text().isEmpty())
        return QStringLiteral("Please enter your login password.");
    return {};
}

void ExportDialog::bExportClick()
{
    if (const QString refusal = FirstFailedCheck(); !refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    if (chosenFormat() != ExportFormat::Encrypted &&
        !AskYesNo(QLatin1StringView(kPlainExportWarning), MessageKind::Warning, DefaultAnswer::No))
        return;
    // Held to the end of this function. startWriting() takes a second guard before this one goes,
    // so there is no gap between reading and writing in which the vault could lock.
    const LockInhibitor::Guard reading(m_lockInhibitor);
    // The lambda limits the busy cursor to the read, so it is gone before a message is shown.
    Fallible<QList<ExchangeEntry>> entries = [this] {
        const BusyCursor busy;
        return VaultExport::read(m_database, ui->ePassword->text());
    }();
    if (!entries.ok()) {
        ui->ePassword->clear();
        ui->ePassword->setFocus();
        ShowMessage(entries.error());
        return;
    }
    startWriting(std::move(entries.value()));
}

void ExportDialog::startWriting(QList<ExchangeEntry> entries)
{
    // Counted before the list is moved into the worker.
    m_written = entries.size();
    m_writeError.reset();
    // Path, format and passphrase are copied out of the widgets here, in the window's thread,
    // because widgets may not be used from the worker.
    m_writer.reset(
        QThread::create([this, path = ui->eFile->text().trimmed(), format = chosenFormat(),
                         entries = std::move(entries), passphrase = ui->ePassphrase->text()] {
            m_writeError = ExportFile::write(path, format, entries, passphrase);
        }));
    connect(m_writer.get(), &QThread::finished, this, &ExportDialog::writeFinished);
    m_writeGuard.emplace(m_lockInhibitor);
    setEnabled(false);
    ui->lblStatus->setText(QStringLiteral("Writing %1 entries...").arg(m_written));
    m_writer->start();
}

void ExportDialog::writeFinished()
{
    // Released on success and failure alike. After a failure the dialog stays open with its input,
    // ready for another try.
    m_writeGuard.reset();
    setEnabled(true);
    ui->lblStatus->clear();
    if (m_writeError) {
        ShowMessage(*m_writeError);
        return;
    }
    ShowMessage(QStringLiteral("%1 entries were written to %2.")
                    .arg(m_written)
                    .arg(QDir::toNativeSeparators(ui->eFile->text().trimmed())));
    done(1);
}
