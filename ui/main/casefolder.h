#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// Texts case-folded for a filter that ignores letter case: per code point
// (simple folding), as Qt's case-insensitive comparison does, so the length
// stays. A row's text is folded into a buffer kept from row to row, so a
// search folds as it goes, with no allocation per row and no folded copy of
// a column to build before the first result.
class CaseFolder
{
public:
    static QString fold(QStringView text);

    // The text folded, valid until the next call.
    QStringView folded(QStringView text);

private:
    std::vector<char16_t> m_buffer;
};
