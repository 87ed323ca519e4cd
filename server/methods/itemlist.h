#pragma once

#include "openeditems.h"
#include "replytable.h"

#include <vector>

// The piGetList result: a user's entries sorted by title ignoring letter
// case (then by identifier), written as item rows straight from the opened
// texts: entry date, title, login name, last change, web address, note,
// "Yes"/"No", group name, group identifier, scrambled password, item
// identifier.
class ItemList : public ReplyTable
{
public:
    // The entries in identifier order, as the store gives them.
    explicit ItemList(OpenedItems items);

    const QList<WireColumn> &columns() const override;
    qsizetype rowCount() const override;
    void appendRow(QByteArray &out, qsizetype row) const override;

private:
    OpenedItems m_items;
    std::vector<qsizetype> m_order; // entries of m_items in the order of the rows
};
