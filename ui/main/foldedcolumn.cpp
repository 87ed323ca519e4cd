#include "foldedcolumn.h"

#include "itemlistmodel.h"

#include <limits>
#include <stdexcept>

namespace {

void appendFolded(QString &folded, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(unit, text[i + 1]);
            const char32_t foldedPoint = QChar::toCaseFolded(point);
            folded += QChar(QChar::highSurrogate(foldedPoint));
            folded += QChar(QChar::lowSurrogate(foldedPoint));
            ++i;
        } else {
            folded += QChar(QChar::toCaseFolded(char32_t(unit.unicode())));
        }
    }
}

} // namespace

FoldedColumn::FoldedColumn(const ItemListModel &items, int column)
{
    const int rows = items.rowCount();
    m_ends.reserve(static_cast<size_t>(rows));
    const bool text = items.holdsText(column);
    if (text) {
        qsizetype length = 0;
        for (int row = 0; row < rows; ++row)
            length += items.textView(row, column).size();
        m_texts.reserve(length);
    }
    for (int row = 0; row < rows; ++row) {
        if (text)
            appendFolded(m_texts, items.textView(row, column));
        else
            appendFolded(m_texts, items.cellText(row, column));
        if (m_texts.size() > std::numeric_limits<quint32>::max())
            throw std::length_error("The list holds too much text to be searched.");
        m_ends.push_back(static_cast<quint32>(m_texts.size()));
    }
    m_texts.squeeze();
}

QString FoldedColumn::fold(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    appendFolded(folded, text);
    return folded;
}

QStringView FoldedColumn::text(int row) const
{
    const quint32 begin = row == 0 ? 0 : m_ends[static_cast<size_t>(row) - 1];
    return QStringView(m_texts).sliced(begin, m_ends[static_cast<size_t>(row)] - begin);
}
