#pragma once

#include "wirevalue.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

// Appends JSON text to a byte buffer directly, for replies too large to build
// as a document first.
namespace JsonWriter {
// A JSON string: quoted, UTF-8, with quotes, backslashes and control
// characters escaped. A lone surrogate becomes U+FFFD.
void appendString(QByteArray &out, QStringView text);
// The same JSON string for text held as UTF-8: the bytes that
// appendString(out, QString::fromUtf8(text)) writes, a leading byte order
// mark dropped and each invalid sequence replaced as that conversion does,
// without converting valid text to UTF-16 and back.
void appendUtf8String(QByteArray &out, QByteArrayView text);
void appendInteger(QByteArray &out, qint64 number);
void appendBoolean(QByteArray &out, bool value);
// A date-time as a JSON string in UTC ("2026-12-16T06:05:03.000Z"), the same
// instant in every reader's zone. Instants outside the years 0 to 9999 in UTC
// are written with this machine's offset instead.
void appendDateTime(QByteArray &out, const QDateTime &value);
void appendDateTime(QByteArray &out, qint64 msecsSinceEpoch);
// A value held as the wire codec holds it (see encodeValue), of any kind but
// a table.
void appendValue(QByteArray &out, ValueKind kind, const QVariant &value);
} // namespace JsonWriter
