#pragma once

#include "wirevalue.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <memory>

// A table result that writes its rows as JSON itself, so that a long list
// goes into the reply without a value object per cell. A method sets it as
// its result (ReplyTable::result); the reply encoder writes it, in as many
// frames as it needs.
class ReplyTable
{
public:
    virtual ~ReplyTable() = default;

    virtual const QList<WireColumn> &columns() const = 0;
    virtual qsizetype rowCount() const = 0;
    // Appends the row as a JSON array of one cell per column.
    virtual void appendRow(QByteArray &out, qsizetype row) const = 0;
};

using SharedReplyTable = std::shared_ptr<const ReplyTable>;
Q_DECLARE_METATYPE(SharedReplyTable)
