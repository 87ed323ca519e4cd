#pragma once

#include <QString>
#include <QVarLengthArray>
#include <QtGlobal>

// Where one stored value belongs: its owner, its row and its column. Sealed
// into the value as associated data, so a value copied to another user, row
// or column no longer opens.
struct FieldBinding
{
    // Room for the usual bindings without a heap allocation: a list opens
    // thousands of values.
    using AssociatedData = QVarLengthArray<char, 96>;

    qint64 userId = 0;
    qint64 itemId = 0;
    QString field;

    // "keldrona-item-v1|user=<id>|item=<id>|field=<name>". The two numbers
    // cannot hold '|' and the name comes last, so no two bindings give the
    // same bytes.
    AssociatedData associatedData() const;
};
