/*
 * Gives each imported record a status, working through the file in order with one table of the
 * keys seen so far. The table starts with the existing entries and grows by each ready row, so a
 * row's verdict depends on those before it.
 */
#include "importpreview.h"

#include "entryrules.h"
#include "groupnames.h"

#include <QHash>

namespace {

// Marks the existing entries; a row's number marks a row of the file.
constexpr int kInVault = 0;

QString sameness(const ExchangeEntry &entry)
{
    // Unit separators cannot be typed into a field, so no two keys collide.
    return QStringList{entry.title, entry.login, entry.url, entry.password}.join(QChar(0x1F));
}

} // namespace

QList<PreviewRow> ImportPreview::build(const QList<ImportRecord> &records,
                                       const QList<ExchangeEntry> &existing)
{
    QHash<QString, int> seen;
    // Row numbers from ImportMapper start at 1, so kInVault cannot be mistaken for one.
    seen.reserve(existing.size() + records.size());
    for (const ExchangeEntry &entry : existing)
        seen.insert(sameness(entry), kInVault);

    QList<PreviewRow> rows;
    rows.reserve(records.size());
    for (const ImportRecord &record : records) {
        PreviewRow row = judge(record, seen);
        // Only ready rows are added, so later copies point to the first: if rows 2, 5 and 9 are
        // equal, both 5 and 9 say "The same as row 2."
        if (row.status == PreviewRow::Status::Ready)
            seen.insert(sameness(row.entry), row.row);
        rows.append(row);
    }
    return rows;
}

PreviewRow ImportPreview::judge(const ImportRecord &record, const QHash<QString, int> &seen)
{
    PreviewRow row;
    row.row = record.row;
    row.entry = record.entry;
    row.remarks = record.remarks;
    // The order of the checks matters: a row that is no login is not held to the entry rules, and
    // a row breaking a rule is refused even when it is also a duplicate.
    if (!record.notImported.isEmpty()) {
        row.status = PreviewRow::Status::NotImported;
        row.reason = record.notImported;
        return row;
    }
    const ExchangeEntry &e = record.entry;
    const EntryTexts texts{
        GroupNames::displayName(e.groupId), e.title, e.login, e.password, e.url, e.note};
    if (const std::optional<QString> refusal = EntryRules::firstRefusal(texts)) {
        row.status = PreviewRow::Status::Refused;
        row.reason = *refusal;
        return row;
    }
    const auto same = seen.constFind(sameness(e));
    if (same != seen.constEnd()) {
        row.status = PreviewRow::Status::Duplicate;
        row.reason = *same == kInVault ? QStringLiteral("Already in the vault.")
                                       : QStringLiteral("The same as row %1.").arg(*same);
        return row;
    }
    // The status is still the default, Ready; the earlier returns leave selected false.
    row.selected = true;
    return row;
}
