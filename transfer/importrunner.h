#pragma once

#include "importpreview.h"
#include "importreport.h"

#include <QList>
#include <QObject>
#include <atomic>

class TdmDatabase;

// Stores the chosen rows of an import preview through the data module, one
// entry per call, so that each is stored whole or not at all. A server error
// or a lost connection stops the run; stored rows are duplicates at the next
// preview, so running the file again stores only the rest.
class ImportRunner : public QObject
{
    Q_OBJECT

public:
    ImportRunner(TdmDatabase &database, QList<PreviewRow> rows, QObject *parent = nullptr);

    // Runs on the calling thread, which opens the data module's connection
    // afresh for it (keeping the session) and must be its only user until
    // the run returns.
    ImportReport run();
    // From any thread; the entry being stored is finished first.
    void cancel();
    // How many rows the run is to store.
    int total() const { return static_cast<int>(m_chosen.size()); }

signals:
    void progressed(int stored, int total);

private:
    void sortRows(const QList<PreviewRow> &rows);
    void storeChosen(ImportReport &report);
    void stop(ImportReport &report, qsizetype from) const;

    TdmDatabase &m_database;
    QList<PreviewRow> m_chosen;
    QStringList m_skipped;
    QStringList m_refused;
    std::atomic_bool m_cancelled{false};
};

extern const char kImportUnreachableMessage[];
extern const char kImportNotStoredMessage[];
