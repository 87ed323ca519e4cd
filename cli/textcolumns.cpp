/*
 * Stores the header as an ordinary first row and lays the text out in two passes, the first for
 * the widths and the second for the padding.
 */
#include "textcolumns.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

QString flattened(const QString &cell)
{
    // A whole run becomes one blank, so a carriage return with a line feed leaves one space, not
    // two.
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x1f\\x7f]+"));
    return QString(cell).replace(controls, QStringLiteral(" "));
}

} // namespace

TextColumns::TextColumns(QStringList header)
{
    addRow(std::move(header));
}

void TextColumns::addRow(QStringList cells)
{
    for (QString &cell : cells)
        cell = flattened(cell);
    m_rows.append(std::move(cells));
}

QString TextColumns::text() const
{
    QList<qsizetype> widths;
    for (const QStringList &row : m_rows) {
        // Rows may differ in length; a column first seen here starts at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QStringList lines;
    for (const QStringList &row : m_rows) {
        QString line;
        // With a widest cell of 5, a column takes 7 places. The last cell of a row is not padded,
        // so no line ends in padding.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        lines.append(line);
    }
    return lines.join(u'\n');
}
