#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

// The kinds a parameter, a result or a table column can have on the wire.
enum class ValueKind { Text, Integer, Boolean, DateTime, Table, Json };

QString kindName(ValueKind kind);
std::optional<ValueKind> kindFromName(const QString &name);

struct WireColumn
{
    QString name;
    ValueKind kind = ValueKind::Text;

    friend bool operator==(const WireColumn &, const WireColumn &) = default;
};

// A table result: named, typed columns and rows of cells in column order.
// Cells hold QString, int, bool or QDateTime as their column's kind says; a
// date-time cell is the instant as decodeInstant gives it, so that a long
// list's dates cost no look-up of the local zone each.
struct WireTable
{
    QList<WireColumn> columns;
    QList<QVariantList> rows;

    int columnIndex(const QString &name) const; // -1 when absent; ignores letter case
    friend bool operator==(const WireTable &, const WireTable &) = default;
};
Q_DECLARE_METATYPE(WireTable)

// Date-times travel as ISO 8601 text with milliseconds and the sender's UTC
// offset ("2026-12-16T07:05:03.000+01:00"), so that they mean one instant in
// every zone. Text without an offset (the older form) is local time.
inline constexpr char kWireDateTimeFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

QString encodeDateTime(const QDateTime &value);
// The instant in this machine's local time; nothing when the text is no
// date-time of either form, its offset lies beyond 14:00 either way, or the
// instant falls outside the years 0001 to 9999 in UTC or in local time (its
// text could not be written back with four digits). The error says which.
std::optional<QDateTime> decodeDateTime(const QString &text, QString *error);
// The same instant, checked alike, without converting it to local time: in
// UTC when the text carries its offset, in local time when it does not.
std::optional<QDateTime> decodeInstant(QStringView text, QString *error);
std::optional<QDateTime> decodeDateTime(const QString &text);

// A value as it is held in memory: QString, int, bool, QDateTime, WireTable or
// QJsonValue, by kind. Only the json kind may be null.
QJsonValue encodeValue(ValueKind kind, const QVariant &value);

// Decodes rows ([[cell, ...], ...]) of the table's columns onto its end.
// On a row that does not fit, returns false and sets error.
bool appendTableRows(WireTable &table, const QJsonArray &rows, QString *error);

// Decodes a JSON value of the given kind. On a value that does not fit the
// kind, returns nothing and sets error to a text naming what was wrong.
std::optional<QVariant> decodeValue(ValueKind kind, const QJsonValue &json, QString *error);
