#pragma once

#include "replytable.h"

// A table result held as values (the small fixed lists, a login row) seen
// as a ReplyTable, so that the reply encoder writes every table one way.
class WireTableRows : public ReplyTable
{
public:
    explicit WireTableRows(WireTable table);

    const QList<WireColumn> &columns() const override;
    qsizetype rowCount() const override;
    bool appendRow(QByteArray &out, qsizetype row) override;

private:
    WireTable m_table;
};
