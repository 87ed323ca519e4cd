/*
 * Holds one value of a fixed kind and converts it to and from the wire. Typed setters and getters
 * go through set and get, which refuse another kind; an invalid QVariant stands for "no value".
 * Tables arrive through FromWire, may grow through AppendRowsFromWire and are read through
 * GetDBXReader. Whatever replaces or extends the value also drops the reader kept for it.
 */
#include "tdbxvalue.h"

#include "tablereader.h"
#include "tdbxerror.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    // Allowed for every kind, but only a JSON value can then be sent: ToWire throws for the
    // others.
    m_ownedReader.reset();
    m_value = QVariant();
}

TDBXReader *TDBXValue::GetDBXReader(bool instanceOwner)
{
    auto reader =
        std::make_unique<TDBXReader>(get(ValueKind::Table, "read as table").value<CompactTable>());
    // With instanceOwner false the caller must delete the reader. Otherwise the value keeps it,
    // and the pointer is good only until the next owned reader or change of value.
    if (!instanceOwner)
        return reader.release();
    m_ownedReader = std::move(reader);
    return m_ownedReader.get();
}

QJsonValue TDBXValue::ToWire() const
{
    // JSON has a null of its own, so an unset value goes out as null instead of raising an error.
    if (m_kind == ValueKind::Json)
        return m_value.isValid() ? m_value.toJsonValue() : QJsonValue(QJsonValue::Null);
    if (!m_value.isValid())
        throw TDBXError(QStringLiteral("%1 has no value").arg(m_label));
    return encodeValue(m_kind, m_value);
}

bool TDBXValue::FromWire(QByteArrayView json)
{
    QString error;
    if (m_kind == ValueKind::Table) {
        bool continued = false;
        std::optional<CompactTable> table = TableReader::read(json, &continued, &error);
        if (!table)
            badValue(error);
        // Spare capacity is given up only when no more rows are to come; otherwise
        // AppendRowsFromWire does it after the last part.
        if (!continued)
            table->squeeze();
        m_ownedReader.reset();
        m_value = QVariant::fromValue(*table);
        return continued;
    }
    // QJsonDocument is made for an array or object at the top level, so the text is wrapped: 5
    // becomes [5] and is read back as element 0.
    const QJsonDocument document = QJsonDocument::fromJson('[' + json.toByteArray() + ']');
    const std::optional<QVariant> value = decodeValue(m_kind, document.array().at(0), &error);
    if (!value)
        badValue(error);
    // Reached only after decoding succeeded, so a bad value leaves the old one and its reader in
    // place.
    m_ownedReader.reset();
    m_value = *value;
    return false;
}

void TDBXValue::AppendRowsFromWire(QByteArrayView rows, bool last)
{
    get(ValueKind::Table, "given more rows");
    // A kept reader was made from the table without the new rows, so it goes first; pointers to it
    // end here.
    m_ownedReader.reset();
    // In place: the table is not shared, so its storage is not copied.
    auto *table = static_cast<CompactTable *>(m_value.data());
    QString error;
    if (!TableReader::appendRows(*table, rows, &error)) {
        // After a failed append the whole table is dropped, and later reads report that there is
        // no value.
        m_value = QVariant();
        badValue(error);
    }
    if (last)
        table->squeeze();
}

void TDBXValue::badValue(const QString &error) const
{
    throw TDBXError(QStringLiteral("%1 got a bad value from the server: %2").arg(m_label, error));
}

void TDBXValue::set(ValueKind kind, const char *operation, QVariant value)
{
    // Checked before anything changes, so a refused set keeps the old value and reader.
    requireKind(kind, operation);
    m_ownedReader.reset();
    m_value = std::move(value);
}

const QVariant &TDBXValue::get(ValueKind kind, const char *operation) const
{
    requireKind(kind, operation);
    if (!m_value.isValid())
        throw TDBXError(QStringLiteral("%1 has no value").arg(m_label));
    // The reference points into this object and must not be kept across a change of value.
    return m_value;
}

void TDBXValue::requireKind(ValueKind kind, const char *operation) const
{
    if (kind != m_kind)
        throw TDBXError(QStringLiteral("%1 is of kind %2 and cannot be %3")
                            .arg(m_label, kindName(m_kind), QLatin1StringView(operation)));
}
