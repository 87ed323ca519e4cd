#pragma once

#include <QByteArray>
#include <QStringView>

// Appends JSON text to a byte buffer directly, for replies too large to build
// as a document first.
namespace JsonWriter {
// A JSON string: quoted, UTF-8, with quotes, backslashes and control
// characters escaped. A lone surrogate becomes U+FFFD.
void appendString(QByteArray &out, QStringView text);
void appendInteger(QByteArray &out, qint64 number);
void appendBoolean(QByteArray &out, bool value);
} // namespace JsonWriter
