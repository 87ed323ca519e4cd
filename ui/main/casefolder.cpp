#include "casefolder.h"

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
            ++i;
        } else {
            *out++ = static_cast<char16_t>(QChar::toCaseFolded(char32_t(unit)));
        }
    }
    return out;
}

} // namespace

QString CaseFolder::fold(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    foldInto(text, reinterpret_cast<char16_t *>(folded.data()));
    return folded;
}

QStringView CaseFolder::folded(QStringView text)
{
    if (m_buffer.size() < static_cast<size_t>(text.size()))
        m_buffer.resize(static_cast<size_t>(text.size()));
    foldInto(text, m_buffer.data());
    return {m_buffer.data(), text.size()};
}
