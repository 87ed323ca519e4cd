#pragma once

#include "wirevalue.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <memory>

// A table result that writes its rows as JSON itself, so that a long list
// goes into the reply without a value object per cell. A method sets it as
// its result (ReplyTable::result); the reply encoder writes it, in as many
// frames as it needs. A table may make its rows as they are written, and
// find then that one is left out.
class ReplyTable
{
public:
    virtual ~ReplyTable() = default;

    virtual const QList<WireColumn> &columns() const = 0;
    // The rows that may be written, those left out included.
    virtual qsizetype rowCount() const = 0;
    // Appends the row as a JSON array of one cell per column; false, with
    // nothing appended, when the row is left out.
    virtual bool appendRow(QByteArray &out, qsizetype row) = 0;
    // Whether a row from `row` on will be written, asked before a frame is
    // marked as continued.
    virtual bool hasRowFrom(qsizetype row) { return row < rowCount(); }
};

using SharedReplyTable = std::shared_ptr<ReplyTable>;
Q_DECLARE_METATYPE(SharedReplyTable)
