/*
 * Stores the chosen rows through one sender, with a limited number of entries awaiting replies.
 * The constructor sorts the rows; run() puts the skipped and refused ones into the report, opens
 * the connection and leaves the rest to storeChosen, which alternates sendUpTo and receiveNext. An
 * error text in the report ends the sending, while replies still due are taken in. cancel() only
 * sets an atomic flag, which sendUpTo reads before each send.
 */
#include "importrunner.h"

#include "dm_database.h"
#include "newitemsender.h"
#include "sessionended.h"
#include "vaultentries.h"

#include <algorithm>
#include <exception>
#include <memory>

const char kImportUnreachableMessage[] = "The server cannot be reached.";
const char kImportNotStoredMessage[] = "The server did not store \"%1\".";

namespace {

bool storable(PreviewRow::Status status)
{
    return status == PreviewRow::Status::Ready || status == PreviewRow::Status::Duplicate;
}

// The first error stops the run and is the one reported; later ones follow from it.
void noteStop(ImportReport &report, const QString &error, bool sessionEnded = false)
{
    if (!report.stopError.isEmpty())
        return;
    report.stopError = error;
    report.sessionEnded = sessionEnded;
}

void noteStop(ImportReport &report, const std::exception &error)
{
    noteStop(report, QString::fromUtf8(error.what()), IsSessionEnded(error));
}

} // namespace

// The window is at least 1. With 0, the first pass would send nothing, find row equal to sent and
// end the run with nothing stored.
ImportRunner::ImportRunner(TdmDatabase &database, QList<PreviewRow> rows, int window,
                           QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_window(std::max(window, 1))
{
    sortRows(rows);
}

void ImportRunner::sortRows(const QList<PreviewRow> &rows)
{
    for (const PreviewRow &row : rows) {
        // The status is tested before the selection, so a row that cannot be stored counts as
        // refused even when it is selected. A selected duplicate is stored.
        if (!storable(row.status))
            m_refused.append(row.entry.title);
        else if (row.selected)
            m_chosen.append(row);
        else
            m_skipped.append(row.entry.title);
    }
}

ImportReport ImportRunner::run()
{
    ImportReport report;
    report.skipped = m_skipped;
    report.refused = m_refused;
    emit progressed(0, total());
    // Without a chosen row the run ends here and opens no connection.
    if (m_chosen.isEmpty())
        return report;
    if (!m_database.initDSSConnection()) {
        report.stopError = QString::fromLatin1(kImportUnreachableMessage);
        storeNone(report);
        return report;
    }
    storeChosen(report);
    return report;
}

void ImportRunner::storeChosen(ImportReport &report)
{
    std::unique_ptr<NewItemSender> sender;
    try {
        sender = std::make_unique<NewItemSender>(m_database);
    } catch (const std::exception &error) {
        noteStop(report, error);
        storeNone(report);
        return;
    }
    // One flag per row, because the rows not stored need not be the last ones. With a window of
    // 16, if row 3 fails, rows 4 to 18 are already sent and may still be stored.
    QList<bool> stored(m_chosen.size(), false);
    qsizetype sent = 0;
    for (qsizetype row = 0; row < m_chosen.size(); ++row) {
        // Tops up the window: with 16, row 0 sends rows 0 to 15, and row 1 then sends only row 16.
        if (report.stopError.isEmpty())
            sent = sendUpTo(*sender, sent, row + m_window, report);
        if (row == sent) // cancelled or stopped: every entry sent is answered
            break;
        // Replies are matched to rows by order alone, so there must be exactly one receive for
        // each entry sent.
        stored[row] = receiveNext(*sender, row, report);
    }
    for (qsizetype row = 0; row < m_chosen.size(); ++row)
        if (!stored.at(row))
            report.notStored.append(m_chosen.at(row).entry.title);
}

qsizetype ImportRunner::sendUpTo(NewItemSender &sender, qsizetype sent, qsizetype limit,
                                 ImportReport &report) const
{
    // The value returned is both the number of entries sent and the index of the next one. An
    // entry whose send threw is not counted, so no reply is awaited for it.
    for (limit = std::min(limit, m_chosen.size()); sent < limit; ++sent) {
        // Looked at only while an entry is left to send, so a cancel after the last one does not
        // mark the report as cancelled.
        if (m_cancelled) {
            report.cancelled = true;
            break;
        }
        try {
            sender.send(VaultEntries::newItem(m_chosen.at(sent).entry));
        } catch (const std::exception &error) {
            noteStop(report, error);
            break;
        }
    }
    return sent;
}

bool ImportRunner::receiveNext(NewItemSender &sender, qsizetype row, ImportReport &report)
{
    const QString &title = m_chosen.at(row).entry.title;
    try {
        // A plain false stops the run just as an exception does, with a message that names the
        // entry.
        if (!sender.receive()) {
            noteStop(report, QString::fromLatin1(kImportNotStoredMessage).arg(title));
            return false;
        }
    } catch (const std::exception &error) {
        noteStop(report, error);
        return false;
    }
    report.stored.append(title);
    emit progressed(static_cast<int>(report.stored.size()), total());
    return true;
}

void ImportRunner::storeNone(ImportReport &report) const
{
    for (const PreviewRow &row : m_chosen)
        report.notStored.append(row.entry.title);
}

void ImportRunner::cancel()
{
    m_cancelled = true;
}
