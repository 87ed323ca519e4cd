#pragma once

#include <QString>
#include <QStringView>
#include <vector>

class ItemListModel;

// The texts of one column as the grid shows them, case-folded once, so that
// a filter ignoring letter case compares them as they are, without folding
// every character of every row again on each keystroke. Folding is per code
// point (simple folding), as Qt's case-insensitive comparison does.
class FoldedColumn
{
public:
    FoldedColumn(const ItemListModel &items, int column);

    static QString fold(QStringView text);

    QStringView text(int row) const;

private:
    QString m_texts;
    std::vector<quint32> m_ends;
};
