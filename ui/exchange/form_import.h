#pragma once

#include "commandrunner.h"
#include "csvdocument.h"
#include "csvformat.h"
#include "importfile.h"
#include "importpreviewmodel.h"
#include "lockinhibitor.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class ImportDialog;
}

class ImportThread;
class TdmDatabase;

// Brings entries in from a file: the file and its layout (a passphrase for
// an encrypted export, the columns chosen by hand for an unknown CSV), the
// preview of every row, the storing run with its progress and Cancel, and
// the report. Nothing is stored before the user confirms the preview.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    enum Page { kSourcePage, kPreviewPage, kProgressPage, kReportPage };

    // The run holds the inhibitor, so that the vault does not lock halfway.
    ImportDialog(TdmDatabase &database, LockInhibitor &lockInhibitor, QWidget *parent = nullptr);
    ~ImportDialog() override;

    // Reads the file as if chosen with Browse.
    void openFile(const QString &path);
    // True once the run stored anything: the window's list is out of date.
    bool storedAny() const { return m_storedAny; }
    // True once the server said that the session ended elsewhere.
    bool SessionEnded() const { return m_sessionEnded || m_commands.sessionEnded(); }

public slots:
    // While entries are being stored, Escape and the close box cancel the
    // run instead; the dialog stays until the report is shown.
    void reject() override;

private:
    void bBrowseClick();
    void eFileEditingFinished();
    void bPreviewClick();
    void bBackClick();
    void bImportClick();
    void bCancelRunClick();
    void showProgress(int stored, int total);
    void runFinished();

    void showPage(Page page);
    void moveToSize(const QSize &size);
    void fitPreviewColumns();
    void showSource();
    void fillMapping(const QStringList &header, const ColumnMapping &guess);
    ColumnMapping chosenMapping() const;
    std::optional<CsvDocument> openDocument();
    void showPreviewSummary();

    TdmDatabase &m_database;
    LockInhibitor &m_lockInhibitor;
    std::unique_ptr<Ui::ImportDialog> ui;
    CommandRunner m_commands;
    QString m_openedPath;
    std::optional<ImportFile> m_file;
    CsvFormat m_format = CsvFormat::Other;
    ImportPreviewModel m_preview;
    // Declared first, so a run cut short by the dialog's end finishes before it is let go.
    std::optional<LockInhibitor::Guard> m_runGuard;
    std::unique_ptr<ImportThread> m_run;
    // The dialog's size before the compact progress page, given back after it.
    std::optional<QSize> m_sizeBeforeRun;
    bool m_storedAny = false;
    bool m_sessionEnded = false;
};
