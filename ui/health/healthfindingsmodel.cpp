/*
 * Turns a health report into a flat table of texts for a view. setReport joins the report's item
 * ids with the entries, lets append copy the wanted texts into m_findings, and wraps the change in
 * a model reset. The row count, the cells and itemIdAt are then answered from m_findings alone, so
 * neither the report nor the entries need to outlive the call.
 */
#include "healthfindingsmodel.h"

#include "entrydate.h"

#include <QHash>

namespace {
// The group includes the entry itself, hence the minus one: a group of 2 gives "1 other entry", a
// group of 3 "2 other entries".
QString SharedDetail(qsizetype groupSize)
{
    const qsizetype others = groupSize - 1;
    return others == 1 ? QStringLiteral("Same password as 1 other entry")
                       : QStringLiteral("Same password as %1 other entries").arg(others);
}
} // namespace

void HealthFindingsModel::setReport(const HealthReport &report, const QList<HealthEntry> &entries)
{
    // Positions by id, built once so that no finding has to search the list. Every id in the
    // report must belong to one of the entries.
    QHash<qint64, qsizetype> indexOf;
    for (qsizetype i = 0; i < entries.size(); ++i)
        indexOf.insert(entries[i].itemId, i);
    // The explicit return type hands out a reference into entries; a deduced one would copy the
    // whole entry at each call.
    const auto entry = [&](qint64 itemId) -> const HealthEntry & {
        return entries[indexOf.value(itemId)];
    };
    beginResetModel();
    m_findings.clear();
    // Room for one row per finding, not per entry: a password both weak and old takes two rows.
    m_findings.reserve(report.weak.size() + report.sharedEntryCount() + report.notModified.size() +
                       report.notHttps.size());
    for (const WeakPassword &weak : report.weak) {
        append(entry(weak.itemId), QStringLiteral("Weak password"),
               QStringLiteral("%1, %2 to guess")
                   .arg(weak.strength.verdict(), weak.strength.timeToGuess()));
    }
    for (const QList<qint64> &group : report.shared) {
        for (qint64 itemId : group)
            append(entry(itemId), QStringLiteral("Shared password"), SharedDetail(group.size()));
    }
    for (qint64 itemId : report.notModified) {
        append(entry(itemId), QStringLiteral("Not changed for over a year"),
               QStringLiteral("Last changed %1").arg(FormatEntryDate(entry(itemId).modified)));
    }
    for (qint64 itemId : report.notHttps)
        append(entry(itemId), QStringLiteral("Web address without https"),
               entry(itemId).webAddress);
    endResetModel();
}

void HealthFindingsModel::append(const HealthEntry &entry, const QString &finding,
                                 const QString &detail)
{
    m_findings.push_back({entry.itemId, finding, entry.title, entry.loginName, detail});
}

int HealthFindingsModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent must give 0.
    return parent.isValid() ? 0 : int(m_findings.size());
}

int HealthFindingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant HealthFindingsModel::data(const QModelIndex &index, int role) const
{
    // The tooltip repeats the cell's text, which helps where a column is too narrow for it.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Finding &finding = m_findings[index.row()];
    switch (index.column()) {
    case kFinding:
        return finding.finding;
    case kTitle:
        return finding.title;
    case kLoginName:
        return finding.loginName;
    case kDetail:
        return finding.detail;
    default:
        return {};
    }
}

QVariant HealthFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList headers = {QStringLiteral("Finding"), QStringLiteral("Account title"),
                                        QStringLiteral("Login name"), QStringLiteral("Detail")};
    return headers.value(section);
}

qint64 HealthFindingsModel::itemIdAt(int row) const
{
    // at() throws std::out_of_range for a row outside the table, a negative one included.
    return m_findings.at(row).itemId;
}
