#pragma once

#include "openeditems.h"
#include "replytable.h"

#include <vector>

// The piGetList result: a user's entries sorted by title ignoring letter
// case (then by identifier), written as item rows straight from the opened
// texts: entry date, title, login name, last change, web address, note,
// "Yes"/"No", group name, group identifier, scrambled password, item
// identifier. Each entry's other texts are opened as its row is written, so
// that the opening of a part's rows overlaps the sending of the part before;
// an entry that does not open is left out there.
class ItemList : public ReplyTable
{
public:
    // The entries in identifier order, as the store gives them.
    explicit ItemList(OpenedItems items);

    const QList<WireColumn> &columns() const override;
    qsizetype rowCount() const override;
    bool appendRow(QByteArray &out, qsizetype row) override;
    bool hasRowFrom(qsizetype row) override;

private:
    OpenedItems m_items;
    std::vector<qsizetype> m_order; // entries of m_items in the order of the rows
};
