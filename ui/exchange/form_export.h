#pragma once

#include "commandrunner.h"
#include "exportfile.h"
#include "lockinhibitor.h"

#include <QDialog>
#include <QThread>
#include <memory>
#include <optional>

namespace Ui {
class ExportDialog;
}

class TdmDatabase;

// Takes the vault out to a file: our CSV, Bitwarden's CSV or an encrypted
// file. The login password is typed again and checked with the server
// first; the passphrase of an encrypted file is typed twice; a plain file
// is written only after a warning that it holds every password in clear.
// The file is written off the window's thread; closes with 1 once written.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    // Reading and writing hold the inhibitor, so that the vault does not lock halfway.
    ExportDialog(TdmDatabase &database, LockInhibitor &lockInhibitor, QWidget *parent = nullptr);
    ~ExportDialog() override;

    bool SessionEnded() const { return m_commands.sessionEnded(); }
    bool isWriting() const { return m_writer && m_writer->isRunning(); }

public slots:
    // Not while the file is being written: it is finished first.
    void reject() override;

private:
    void bBrowseClick();
    void bExportClick();
    void formatChanged();
    void writeFinished();

    ExportFormat chosenFormat() const;
    QString FirstFailedCheck() const;
    void startWriting(QList<ExchangeEntry> entries);

    TdmDatabase &m_database;
    LockInhibitor &m_lockInhibitor;
    std::unique_ptr<Ui::ExportDialog> ui;
    CommandRunner m_commands;
    std::unique_ptr<QThread> m_writer;
    std::optional<LockInhibitor::Guard> m_writeGuard;
    std::optional<QString> m_writeError;
    qsizetype m_written = 0;
};

extern const char kPlainExportWarning[];
