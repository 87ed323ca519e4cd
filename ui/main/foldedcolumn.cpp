/*
 * Builds a case-folded snapshot of one list column, with the rows' texts end to end in one string
 * and the end of each row kept in m_ends. The constructor fills both, and text() cuts a row out
 * again without copying. Later changes to the list do not reach it, so a new object is needed
 * then.
 */
#include "foldedcolumn.h"

#include "itemlistmodel.h"

#include <limits>
#include <stdexcept>

namespace {

// Folds text into out, which has room for it: simple case folding keeps
// every character within its plane, so the length stays. Plain ASCII, most
// of every title, is folded without a look-up.
char16_t *foldInto(QStringView text, char16_t *out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            *out++ =
                unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            const char32_t point =
                QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            *out++ = QChar::highSurrogate(point);
            *out++ = QChar::lowSurrogate(point);
            // A surrogate pair fills two units, so its low half is skipped here.
            ++i;
        } else {
            *out++ = static_cast<char16_t>(QChar::toCaseFolded(char32_t(unit)));
        }
    }
    return out;
}

} // namespace

FoldedColumn::FoldedColumn(const ItemListModel &items, int column)
{
    const int rows = items.rowCount();
    const bool text = items.holdsText(column);
    qsizetype length = 0;
    if (text)
        for (int row = 0; row < rows; ++row)
            length += items.textView(row, column).size();
    // The ends are stored in 32 bits to keep them small; a longer text would wrap them round and
    // cut rows at wrong places.
    if (length > std::numeric_limits<quint32>::max())
        throw std::length_error("The list holds too much text to be searched.");
    m_ends.reserve(static_cast<size_t>(rows));
    // Sized once for direct writing. For a column without held text the length is 0, so the
    // appending below starts from an empty string.
    m_texts.resize(length);
    for (int row = 0; row < rows; ++row) {
        if (text) {
            // Each row begins where the last one ended: "Bank" and "Ed" are stored as "banked"
            // with the ends 4 and 6.
            const qsizetype begin = m_ends.empty() ? 0 : m_ends.back();
            foldInto(items.textView(row, column),
                     reinterpret_cast<char16_t *>(m_texts.data()) + begin);
            m_ends.push_back(static_cast<quint32>(begin + items.textView(row, column).size()));
        } else {
            m_texts += fold(items.cellText(row, column));
            m_ends.push_back(static_cast<quint32>(m_texts.size()));
        }
    }
}

QString FoldedColumn::fold(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    foldInto(text, reinterpret_cast<char16_t *>(folded.data()));
    return folded;
}

QStringView FoldedColumn::text(int row) const
{
    // Row 0 has no end before it. With the ends 4 and 6, row 1 is the slice of 2 units from 4. The
    // view is valid only as long as this object.
    const quint32 begin = row == 0 ? 0 : m_ends[static_cast<size_t>(row) - 1];
    return QStringView(m_texts).sliced(begin, m_ends[static_cast<size_t>(row)] - begin);
}
