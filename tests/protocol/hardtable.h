#pragma once

#include "wirevalue.h"

#include <QByteArray>
#include <optional>

// Rows with the texts a reader can get wrong: every escape JSON has, a pair
// of escapes for one character beyond U+FFFF, control characters, raw
// UTF-8 of two, three and four bytes, empty cells and a long note. Kept out
// of the test's own file, whose meta-object compiler reads \u escapes in
// raw strings as characters.
QByteArray hardRows(qsizetype noteLength);
// A table of those rows: date-time, title, note, integer and Boolean
// columns, with more rows to come.
QByteArray hardTable(qsizetype noteLength);
// The table the generic decoder reads from a text; nothing when it refuses.
std::optional<WireTable> genericTable(const QByteArray &json);
