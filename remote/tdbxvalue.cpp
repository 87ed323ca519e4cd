#include "tdbxvalue.h"

#include "tdbxerror.h"

TDBXValue::TDBXValue(ValueKind kind, QString label)
    : m_kind(kind)
    , m_label(std::move(label))
{
}

TDBXValue::~TDBXValue() = default;

void TDBXValue::SetWideString(const QString &value)
{
    set(ValueKind::Text, "set as text", value);
}

QString TDBXValue::GetWideString() const
{
    return get(ValueKind::Text, "read as text").toString();
}

void TDBXValue::SetInt32(qint32 value)
{
    set(ValueKind::Integer, "set as integer", value);
}

qint32 TDBXValue::GetInt32() const
{
    return get(ValueKind::Integer, "read as integer").toInt();
}

void TDBXValue::SetBoolean(bool value)
{
    set(ValueKind::Boolean, "set as boolean", value);
}

bool TDBXValue::GetBoolean() const
{
    return get(ValueKind::Boolean, "read as boolean").toBool();
}

void TDBXValue::SetAsDateTime(const QDateTime &value)
{
    if (!value.isValid())
        throw TDBXError(QStringLiteral("%1 cannot take an invalid date-time").arg(m_label));
    set(ValueKind::DateTime, "set as date-time", value);
}

void TDBXValue::SetJSONValue(const QJsonValue &value)
{
    set(ValueKind::Json, "set as JSON", QVariant::fromValue(value));
}

void TDBXValue::SetNull()
{
    m_ownedReader.reset();
    m_value = QVariant();
}

TDBXReader *TDBXValue::GetDBXReader(bool instanceOwner)
{
    auto reader =
        std::make_unique<TDBXReader>(get(ValueKind::Table, "read as table").value<WireTable>());
    if (!instanceOwner)
        return reader.release();
    m_ownedReader = std::move(reader);
    return m_ownedReader.get();
}

QJsonValue TDBXValue::ToWire() const
{
    if (m_kind == ValueKind::Json)
        return m_value.isValid() ? m_value.toJsonValue() : QJsonValue(QJsonValue::Null);
    if (!m_value.isValid())
        throw TDBXError(QStringLiteral("%1 has no value").arg(m_label));
    return encodeValue(m_kind, m_value);
}

void TDBXValue::FromWire(const QJsonValue &json)
{
    QString error;
    const std::optional<QVariant> value = decodeValue(m_kind, json, &error);
    if (!value)
        throw TDBXError(
            QStringLiteral("%1 got a bad value from the server: %2").arg(m_label, error));
    m_ownedReader.reset();
    m_value = *value;
}

void TDBXValue::AppendRowsFromWire(const QJsonArray &rows)
{
    get(ValueKind::Table, "given more rows");
    m_ownedReader.reset();
    // In place: the table is not shared, so its rows are not copied.
    auto *table = static_cast<WireTable *>(m_value.data());
    QString error;
    if (!appendTableRows(*table, rows, &error))
        throw TDBXError(
            QStringLiteral("%1 got a bad value from the server: %2").arg(m_label, error));
}

void TDBXValue::set(ValueKind kind, const char *operation, QVariant value)
{
    requireKind(kind, operation);
    m_ownedReader.reset();
    m_value = std::move(value);
}

const QVariant &TDBXValue::get(ValueKind kind, const char *operation) const
{
    requireKind(kind, operation);
    if (!m_value.isValid())
        throw TDBXError(QStringLiteral("%1 has no value").arg(m_label));
    return m_value;
}

void TDBXValue::requireKind(ValueKind kind, const char *operation) const
{
    if (kind != m_kind)
        throw TDBXError(QStringLiteral("%1 is of kind %2 and cannot be %3")
                            .arg(m_label, kindName(m_kind), QLatin1StringView(operation)));
}
