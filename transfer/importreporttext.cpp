/*
 * Puts an import report into words: a summary with the counts, and a listing of the titles by
 * outcome. Both read only the report they are given and keep no state. The summary chooses its
 * wording by how the run ended.
 */
#include "importreporttext.h"

namespace {

QString counts(const ImportReport &report)
{
    QString text = QStringLiteral("%1 stored, %2 skipped, %3 refused")
                       .arg(report.stored.size())
                       .arg(report.skipped.size())
                       .arg(report.refused.size());
    // Added only when there is something to tell, as in "3 stored, 1 skipped, 0 refused, 2 not
    // stored"; otherwise the text ends after the refused count.
    if (!report.notStored.isEmpty())
        text += QStringLiteral(", %1 not stored").arg(report.notStored.size());
    return text;
}

// The server's texts may end without a full stop; the counts follow as a
// sentence of their own, also where a terminal joins the lines into one.
QString sentence(const QString &text)
{
    return text.endsWith(u'.') ? text : text + u'.';
}

void appendSection(QString &text, const char *heading, const QStringList &titles)
{
    if (titles.isEmpty())
        return;
    // The section before ended its last line, so this newline leaves an empty line between the
    // two. The first section gets none.
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += QStringLiteral("%1 (%2):\n").arg(QLatin1StringView(heading)).arg(titles.size());
    for (const QString &title : titles)
        text +=
            QStringLiteral("  %1\n").arg(title.isEmpty() ? QStringLiteral("(no title)") : title);
}

} // namespace

QString ImportReportText::summary(const ImportReport &report)
{
    // Tested before the cancellation, because a cancelled run can still fail on a reply it was
    // waiting for; the error is then what the user reads. Both texts go into one arg() call, so a
    // "%2" inside the server's text is not taken for a placeholder.
    if (!report.stopError.isEmpty())
        return QStringLiteral("The import stopped: %1\n%2.\nImport the file again to store the "
                              "rest: entries already stored are skipped as duplicates.")
            .arg(sentence(report.stopError), counts(report));
    if (report.cancelled)
        return QStringLiteral("The import was cancelled: %1.").arg(counts(report));
    return QStringLiteral("The import is complete: %1.").arg(counts(report));
}

QString ImportReportText::details(const ImportReport &report)
{
    QString text;
    appendSection(text, "Stored", report.stored);
    appendSection(text, "Not stored", report.notStored);
    appendSection(text, "Skipped", report.skipped);
    appendSection(text, "Refused", report.refused);
    return text;
}
