#pragma once

#include "importpreview.h"
#include "importreport.h"

#include <QList>
#include <QObject>
#include <atomic>

class NewItemSender;
class TdmDatabase;

// Stores the chosen rows of an import preview through the data module, one
// entry per call, so that each is stored whole or not at all. Up to `window`
// entries are sent before their replies come back, so that the server never
// waits for the client. A server error or a lost connection stops the
// sending; the replies to entries already sent are still taken in, so that
// the report says exactly which were stored (after a lost connection, those
// whose replies did not come may or may not have been). Stored rows are
// duplicates at the next preview, so running the file again stores only the
// rest.
class ImportRunner : public QObject
{
    Q_OBJECT

public:
    // Entries sent ahead of their replies: enough to keep the server busy on
    // loopback, few enough that a cancel stops soon after it is asked for.
    static constexpr int kWindow = 16;

    ImportRunner(TdmDatabase &database, QList<PreviewRow> rows, int window = kWindow,
                 QObject *parent = nullptr);

    // Runs on the calling thread, which opens the data module's connection
    // afresh for it (keeping the session) and must be its only user until
    // the run returns.
    ImportReport run();
    // From any thread; nothing more is sent, and the entries already sent
    // are stored first.
    void cancel();
    // How many rows the run is to store.
    int total() const { return static_cast<int>(m_chosen.size()); }

signals:
    void progressed(int stored, int total);

private:
    void sortRows(const QList<PreviewRow> &rows);
    void storeChosen(ImportReport &report);
    qsizetype sendUpTo(NewItemSender &sender, qsizetype sent, qsizetype limit,
                       ImportReport &report) const;
    bool receiveNext(NewItemSender &sender, qsizetype row, ImportReport &report);
    void storeNone(ImportReport &report) const;

    TdmDatabase &m_database;
    const int m_window;
    QList<PreviewRow> m_chosen;
    QStringList m_skipped;
    QStringList m_refused;
    std::atomic_bool m_cancelled{false};
};

extern const char kImportUnreachableMessage[];
extern const char kImportNotStoredMessage[];
