#pragma once

#include "methodcatalogue.h"
#include "wirevalue.h"

#include <QString>
#include <QVariant>

class TDBXValue;

// A parameter of a server-method dataset, addressed by name. Setting a value
// also sets the parameter's kind, so it goes out as that kind.
class TParam
{
public:
    TParam(QString name, ValueKind kind, ParamDirection direction);

    QString Name() const { return m_name; }
    ValueKind DataType() const { return m_kind; }
    ParamDirection ParamType() const { return m_direction; }
    QVariant Value() const { return m_value; }
    bool IsNull() const { return !m_value.isValid(); }

    void SetAsWideString(const QString &value);
    void SetAsInteger(qint32 value);

    // Puts the value into a command parameter; an unset value leaves it unset.
    void AssignTo(TDBXValue &target) const;

private:
    void set(ValueKind kind, QVariant value);

    QString m_name;
    ValueKind m_kind;
    ParamDirection m_direction;
    QVariant m_value;
};
