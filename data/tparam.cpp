/*
 * Holds one named value with its kind and copies it into a command parameter on request. The
 * setters change kind and value together, so the switch in AssignTo() converts by the kind last
 * set.
 */
#include "tparam.h"

#include "edatabaseerror.h"
#include "tdbxvalue.h"

TParam::TParam(QString name, ValueKind kind, ParamDirection direction)
    : m_name(std::move(name))
    , m_kind(kind)
    , m_direction(direction)
{
}

void TParam::SetAsWideString(const QString &value)
{
    set(ValueKind::Text, value);
}

void TParam::SetAsInteger(qint32 value)
{
    set(ValueKind::Integer, value);
}

void TParam::AssignTo(TDBXValue &target) const
{
    // Comes before the kind check, so an unset parameter of an unsupported kind, such as a Table
    // result, passes without an error.
    if (IsNull())
        return;
    switch (m_kind) {
    case ValueKind::Text:
        target.SetWideString(m_value.toString());
        return;
    case ValueKind::Integer:
        target.SetInt32(m_value.toInt());
        return;
    case ValueKind::Boolean:
    case ValueKind::DateTime:
    case ValueKind::Table:
    case ValueKind::Json:
        break;
    }
    throw EDatabaseError(
        QStringLiteral("Parameter '%1' of kind %2 cannot be sent").arg(m_name, kindName(m_kind)));
}

void TParam::set(ValueKind kind, QVariant value)
{
    m_kind = kind;
    m_value = std::move(value);
}
