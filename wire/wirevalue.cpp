/*
 * Converts between QVariant values and their JSON form, steered by a ValueKind. encodeValue() and
 * decodeValue() are the two entry points by kind, and both reach tables through helpers that call
 * back into them for the cells. Decoding checks as it goes and returns nothing, with the reason in
 * *error, at the first thing that does not fit; encoding has no such path and takes what
 * QVariant's conversions give. Date-times pass through decodeInstant(), which fixes the instant,
 * and decodeDateTime() then puts it into local time.
 */
#include "wirevalue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

struct KindNameEntry
{
    ValueKind kind;
    const char *name;
};

// Serves both directions, so names must stay unique. A kind without an entry would be written as a
// null string, which kindFromName() could not read back.
constexpr KindNameEntry kKindNames[] = {
    {ValueKind::Text, "text"},       {ValueKind::Integer, "integer"},
    {ValueKind::Boolean, "boolean"}, {ValueKind::DateTime, "datetime"},
    {ValueKind::Table, "table"},     {ValueKind::Json, "json"},
};

QJsonValue encodeTable(const WireTable &table)
{
    QJsonArray columns;
    for (const WireColumn &column : table.columns)
        columns.append(QJsonObject{{QStringLiteral("name"), column.name},
                                   {QStringLiteral("kind"), kindName(column.kind)}});
    QJsonArray rows;
    for (const QVariantList &row : table.rows) {
        QJsonArray cells;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // A row longer than the column list is still written, its surplus cells as text,
            // rather than indexing past the columns.
            const ValueKind kind =
                i < table.columns.size() ? table.columns[i].kind : ValueKind::Text;
            cells.append(encodeValue(kind, row[i]));
        }
        rows.append(cells);
    }
    return QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
}

std::optional<QVariant> decodeTable(const QJsonValue &json, QString *error)
{
    // toObject() gives an empty object for any other JSON value, so the lookups may run before the
    // type is tested below.
    const QJsonObject object = json.toObject();
    const QJsonValue columnsJson = object.value(QStringLiteral("columns"));
    const QJsonValue rowsJson = object.value(QStringLiteral("rows"));
    if (!json.isObject() || !columnsJson.isArray() || !rowsJson.isArray()) {
        *error = QStringLiteral("a table needs \"columns\" and \"rows\" arrays");
        return std::nullopt;
    }
    WireTable table;
    for (const QJsonValue &columnJson : columnsJson.toArray()) {
        const QJsonObject column = columnJson.toObject();
        const auto kind = kindFromName(column.value(QStringLiteral("kind")).toString());
        if (!column.value(QStringLiteral("name")).isString() || !kind ||
            *kind == ValueKind::Table) {
            *error = QStringLiteral("a table column needs a name and a cell kind");
            return std::nullopt;
        }
        table.columns.append({column.value(QStringLiteral("name")).toString(), *kind});
    }
    // The rows come last because their cells are decoded by the kinds gathered above.
    if (!appendTableRows(table, rowsJson.toArray(), error))
        return std::nullopt;
    return QVariant::fromValue(table);
}

std::optional<QVariant> decodeInteger(const QJsonValue &json, QString *error)
{
    // JSON has one number type, so whole numbers are told by truncation: 3.0 passes, 3.5 does not.
    // The range must be checked before the cast, since converting a double that does not fit an
    // int is undefined.
    const double number = json.toDouble(std::nan(""));
    if (!json.isDouble() || std::trunc(number) != number ||
        number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max()) {
        *error = QStringLiteral("expected a 32-bit integer");
        return std::nullopt;
    }
    return QVariant(static_cast<int>(number));
}

// "Z", "+HH:MM" or "-HH:MM" as seconds east of UTC.
std::optional<int> offsetSeconds(QStringView text)
{
    if (text == u"Z")
        return 0;
    // The length is compared first, which makes the indexes after it valid.
    const bool digits = text.size() == 6 && text[3] == u':' && text[1].isDigit() &&
                        text[2].isDigit() && text[4].isDigit() && text[5].isDigit();
    if (!digits || (text[0] != u'+' && text[0] != u'-'))
        return std::nullopt;
    const int hours = text.sliced(1, 2).toInt();
    const int minutes = text.sliced(4, 2).toInt();
    if (minutes > 59)
        return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800. Hours are not limited here: "+23:00" gives
    // 82800, and decodeInstant() turns it down.
    return (text[0] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

constexpr int kLargestOffsetSeconds = 14 * 3600;

// Four digits carry the year in the wire form.
bool isWritableYear(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// A local clock reading. One that falls in a daylight-saving gap does not
// exist; it is read with the offset that was in force just before the gap,
// so older text stays readable.
QDateTime fromLocalClock(const QDate &date, const QTime &time)
{
    const QDateTime local(date, time);
    if (local.isValid())
        return local;
    // Taking the reading as UTC yields a moment close enough to ask for the offset one day
    // earlier. With an offset of +01:00 and a gap from 02:00 to 03:00, 02:30 becomes 01:30 UTC,
    // which the local clock shows as 03:30.
    const QDateTime reading(date, time, Qt::UTC);
    const int offsetBefore = reading.addDays(-1).toLocalTime().offsetFromUtc();
    return reading.addSecs(-offsetBefore).toLocalTime();
}

// Reads "yyyy-MM-ddTHH:mm:ss.zzz" at the start of text, digit by digit: a
// format-driven parse costs far more, and this runs for every date of a list.
std::optional<std::pair<QDate, QTime>> readClock(QStringView text)
{
    constexpr char kShape[] = "0000-00-00T00:00:00.000";
    constexpr qsizetype kLength = qsizetype(sizeof kShape) - 1;
    if (text.size() < kLength)
        return std::nullopt;
    // A '0' in the shape stands for any ASCII digit and other characters must match exactly. After
    // this loop the fields can be summed without checks.
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t unit = text[i].unicode();
        const bool fits = kShape[i] == '0' ? (unit >= u'0' && unit <= u'9') : unit == kShape[i];
        if (!fits)
            return std::nullopt;
    }
    const auto number = [text](qsizetype from, qsizetype digits) {
        int value = 0;
        for (qsizetype i = from; i < from + digits; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        return value;
    };
    // The shape says nothing of ranges; QDate and QTime do. 2023-02-29 and 24:00 come out invalid,
    // and so does year 0000, which QDate does not have.
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return std::pair{date, time};
}

// A local offset is less than a day, so only an instant in the first or the
// last writable year in UTC can leave them in local time; only then is the
// local zone consulted.
bool hasWritableLocalYear(const QDateTime &value)
{
    const int year = value.toUTC().date().year();
    if (year > 1 && year < 9999)
        return true;
    return isWritableYear(value.toLocalTime().date());
}

// A cell of a table row; date-times keep the form decodeInstant gives them.
std::optional<QVariant> decodeCell(ValueKind kind, const QJsonValue &json, QString *error)
{
    // Going through decodeValue() would convert each date to local time. A cell keeps the same
    // instant without that step; a value that is no string still goes there for its error message.
    if (kind != ValueKind::DateTime || !json.isString())
        return decodeValue(kind, json, error);
    if (const auto value = decodeInstant(json.toString(), error))
        return QVariant(*value);
    return std::nullopt;
}

} // namespace

QString kindName(ValueKind kind)
{
    for (const auto &entry : kKindNames)
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    return {};
}

std::optional<ValueKind> kindFromName(const QString &name)
{
    for (const auto &entry : kKindNames)
        if (name == QLatin1StringView(entry.name))
            return entry.kind;
    return std::nullopt;
}

// Letter case is ignored, and of columns with equal names the first is found.
int WireTable::columnIndex(const QString &name) const
{
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString encodeDateTime(const QDateTime &value)
{
    // The offset is cut to whole minutes, and its sign is set aside so that the divisions work on
    // a positive number: -330 gives 5 and 30, written "-05:30".
    const int offsetMinutes = value.offsetFromUtc() / 60;
    const int magnitude = std::abs(offsetMinutes);
    return value.toString(QLatin1StringView(kWireDateTimeFormat)) +
           (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QChar(u'0'))
               .arg(magnitude % 60, 2, 10, QChar(u'0'));
}

std::optional<QDateTime> decodeInstant(QStringView text, QString *error)
{
    constexpr qsizetype kClockLength = qsizetype(sizeof kWireDateTimeFormat) - 1;
    const std::optional<std::pair<QDate, QTime>> clock = readClock(text);
    // The 0 is a placeholder. A shorter text fails by its missing clock, and one of exactly this
    // length is read as local time below, without using the offset.
    const auto offset = text.size() > kClockLength ? offsetSeconds(text.sliced(kClockLength))
                                                   : std::optional<int>(0);
    if (!clock || !offset) {
        *error = QStringLiteral("expected a date-time as yyyy-MM-ddTHH:mm:ss.zzz+HH:MM");
        return std::nullopt;
    }
    if (std::abs(*offset) > kLargestOffsetSeconds) {
        *error = QStringLiteral("a date-time's offset must lie within -14:00 and +14:00");
        return std::nullopt;
    }
    const auto [date, time] = *clock;
    // The offset is east of UTC, so it is subtracted: 10:00 at +02:00 is 08:00 UTC. The result is
    // in UTC when an offset was given and in local time when not.
    const QDateTime value = text.size() == kClockLength
                                ? fromLocalClock(date, time)
                                : QDateTime(date, time, Qt::UTC).addSecs(-*offset);
    // The clock's own year is not enough: 0001-01-01T00:00:00.000+01:00 lies an hour before year 1
    // in UTC and is refused.
    if (!isWritableYear(value.toUTC().date()) || !hasWritableLocalYear(value)) {
        *error = QStringLiteral("a date-time must fall within the years 0001 to 9999, in UTC "
                                "and in local time");
        return std::nullopt;
    }
    return value;
}

std::optional<QDateTime> decodeDateTime(const QString &text, QString *error)
{
    if (const auto value = decodeInstant(text, error))
        return value->toLocalTime();
    return std::nullopt;
}

std::optional<QDateTime> decodeDateTime(const QString &text)
{
    QString ignored;
    return decodeDateTime(text, &ignored);
}

// Adds rows after those already present. On failure the rows before the faulty one stay in the
// table, so the caller must not take it as unchanged.
bool appendTableRows(WireTable &table, const QJsonArray &rows, QString *error)
{
    table.rows.reserve(table.rows.size() + rows.size());
    for (const QJsonValue &rowJson : rows) {
        const QJsonArray cells = rowJson.toArray();
        // isArray() is needed beside the count: toArray() makes an empty array of any other value,
        // which would match a table without columns.
        if (!rowJson.isArray() || cells.size() != table.columns.size()) {
            *error = QStringLiteral("a table row must have one cell per column");
            return false;
        }
        QVariantList row;
        row.reserve(cells.size());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            auto cell = decodeCell(table.columns[i].kind, cells[i], error);
            if (!cell)
                return false;
            row.append(std::move(*cell));
        }
        table.rows.append(std::move(row));
    }
    return true;
}

// A value that cannot be converted is written as the default of its kind, such as 0 for an
// integer, and is not reported.
QJsonValue encodeValue(ValueKind kind, const QVariant &value)
{
    switch (kind) {
    case ValueKind::Text:
        return value.toString();
    case ValueKind::Integer:
        return value.toInt();
    case ValueKind::Boolean:
        return value.toBool();
    case ValueKind::DateTime:
        return encodeDateTime(value.toDateTime());
    case ValueKind::Table:
        return encodeTable(value.value<WireTable>());
    case ValueKind::Json:
        // Null is written explicitly for a variant that holds nothing.
        return value.isNull() ? QJsonValue(QJsonValue::Null) : value.toJsonValue();
    }
    return QJsonValue(QJsonValue::Null);
}

std::optional<QVariant> decodeValue(ValueKind kind, const QJsonValue &json, QString *error)
{
    // An absent member reads as undefined and is refused like null. The Json kind lets both
    // through, to be kept as they are.
    if (kind != ValueKind::Json && (json.isNull() || json.isUndefined())) {
        *error = QStringLiteral("expected a value of kind %1, got null").arg(kindName(kind));
        return std::nullopt;
    }
    switch (kind) {
    case ValueKind::Text:
        if (json.isString())
            return QVariant(json.toString());
        *error = QStringLiteral("expected a text");
        return std::nullopt;
    case ValueKind::Integer:
        return decodeInteger(json, error);
    case ValueKind::Boolean:
        if (json.isBool())
            return QVariant(json.toBool());
        *error = QStringLiteral("expected a boolean");
        return std::nullopt;
    case ValueKind::DateTime:
        if (!json.isString()) {
            *error = QStringLiteral("expected a date-time as yyyy-MM-ddTHH:mm:ss.zzz+HH:MM");
            return std::nullopt;
        }
        // Unlike a table cell, a single date-time is handed out in local time.
        if (const auto value = decodeDateTime(json.toString(), error))
            return QVariant(*value);
        return std::nullopt;
    case ValueKind::Table:
        return decodeTable(json, error);
    case ValueKind::Json:
        return QVariant(json);
    }
    *error = QStringLiteral("unknown value kind");
    return std::nullopt;
}
