#include "wirevalue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace {

struct KindNameEntry
{
    ValueKind kind;
    const char *name;
};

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
    for (const QJsonValue &rowJson : rowsJson.toArray()) {
        const QJsonArray cells = rowJson.toArray();
        if (!rowJson.isArray() || cells.size() != table.columns.size()) {
            *error = QStringLiteral("a table row must have one cell per column");
            return std::nullopt;
        }
        QVariantList row;
        row.reserve(cells.size());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            auto cell = decodeValue(table.columns[i].kind, cells[i], error);
            if (!cell)
                return std::nullopt;
            row.append(*cell);
        }
        table.rows.append(row);
    }
    return QVariant::fromValue(table);
}

std::optional<QVariant> decodeInteger(const QJsonValue &json, QString *error)
{
    const double number = json.toDouble(std::nan(""));
    if (!json.isDouble() || std::trunc(number) != number ||
        number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max()) {
        *error = QStringLiteral("expected a 32-bit integer");
        return std::nullopt;
    }
    return QVariant(static_cast<int>(number));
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

int WireTable::columnIndex(const QString &name) const
{
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QString encodeDateTime(const QDateTime &value)
{
    return value.toLocalTime().toString(QLatin1StringView(kWireDateTimeFormat));
}

std::optional<QDateTime> decodeDateTime(const QString &text)
{
    QDateTime value = QDateTime::fromString(text, QLatin1StringView(kWireDateTimeFormat));
    if (!value.isValid())
        return std::nullopt;
    return value;
}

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
        return value.isNull() ? QJsonValue(QJsonValue::Null) : value.toJsonValue();
    }
    return QJsonValue(QJsonValue::Null);
}

std::optional<QVariant> decodeValue(ValueKind kind, const QJsonValue &json, QString *error)
{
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
        if (const auto value = decodeDateTime(json.toString()); json.isString() && value)
            return QVariant(*value);
        *error = QStringLiteral("expected a date-time as yyyy-MM-ddTHH:mm:ss.zzz");
        return std::nullopt;
    case ValueKind::Table:
        return decodeTable(json, error);
    case ValueKind::Json:
        return QVariant(json);
    }
    *error = QStringLiteral("unknown value kind");
    return std::nullopt;
}
