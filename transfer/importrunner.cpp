#include "importrunner.h"

#include "dm_database.h"
#include "sessionended.h"
#include "vaultentries.h"

#include <exception>

const char kImportUnreachableMessage[] = "The server cannot be reached.";
const char kImportNotStoredMessage[] = "The server did not store \"%1\".";

namespace {

bool storable(PreviewRow::Status status)
{
    return status == PreviewRow::Status::Ready || status == PreviewRow::Status::Duplicate;
}

} // namespace

ImportRunner::ImportRunner(TdmDatabase &database, QList<PreviewRow> rows, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
    sortRows(rows);
}

void ImportRunner::sortRows(const QList<PreviewRow> &rows)
{
    for (const PreviewRow &row : rows) {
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
    if (m_chosen.isEmpty())
        return report;
    if (!m_database.initDSSConnection()) {
        report.stopError = QString::fromLatin1(kImportUnreachableMessage);
        stop(report, 0);
        return report;
    }
    storeChosen(report);
    return report;
}

void ImportRunner::storeChosen(ImportReport &report)
{
    for (qsizetype next = 0; next < m_chosen.size(); ++next) {
        if (m_cancelled) {
            report.cancelled = true;
            stop(report, next);
            return;
        }
        const ExchangeEntry &entry = m_chosen.at(next).entry;
        try {
            ItemSave item = VaultEntries::newItem(entry);
            if (!m_database.CreateItem(item))
                report.stopError = QString::fromLatin1(kImportNotStoredMessage).arg(entry.title);
        } catch (const std::exception &error) {
            report.stopError = QString::fromUtf8(error.what());
            report.sessionEnded = IsSessionEnded(error);
        }
        if (!report.stopError.isEmpty()) {
            stop(report, next);
            return;
        }
        report.stored.append(entry.title);
        emit progressed(static_cast<int>(report.stored.size()), total());
    }
}

void ImportRunner::stop(ImportReport &report, qsizetype from) const
{
    for (qsizetype row = from; row < m_chosen.size(); ++row)
        report.notStored.append(m_chosen.at(row).entry.title);
}

void ImportRunner::cancel()
{
    m_cancelled = true;
}
