#pragma once

#include "compacttable.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// Reads a table result's JSON text straight into compact storage: no
// document, no QVariant per cell, each text decoded from UTF-8 once. Accepts exactly what the
// generic decoder (decodeValue) accepts and gives the same cells; a date-time in the wire's usual
// form is read without QDateTime. The columns must come before the rows.
namespace TableReader {
// A table object: its columns, first rows and whether more rows follow in
// later parts. Nothing, and why, when it does not fit. Room kept for more
// rows stays until CompactTable::squeeze().
std::optional<CompactTable> read(QByteArrayView json, bool *continued, QString *error);
// An array of rows of the table's columns, added to its end. False, and
// why, on the first thing that does not fit; the table is then partly
// written and must be dropped. Room kept for more rows stays until
// CompactTable::squeeze().
bool appendRows(CompactTable &table, QByteArrayView json, QString *error);
// Milliseconds since the epoch of a date-time cell's text.
std::optional<qint64> readInstant(QByteArrayView text, QString *error);
} // namespace TableReader
