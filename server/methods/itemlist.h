#pragma once

#include "replytable.h"
#include "vaultrecords.h"

// The piGetList result: a user's entries sorted by title ignoring letter
// case (then by identifier), written as item rows straight from the records:
// entry date, title, login name, last change, web address, note, "Yes"/"No",
// group name, group identifier, scrambled password, item identifier.
class ItemList : public ReplyTable
{
public:
    // The entries in identifier order, as the store gives them.
    explicit ItemList(QList<ItemRecord> items);

    const QList<WireColumn> &columns() const override;
    qsizetype rowCount() const override;
    void appendRow(QByteArray &out, qsizetype row) const override;

private:
    QList<ItemRecord> m_items;
};
