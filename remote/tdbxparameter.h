#pragma once

#include "methodcatalogue.h"
#include "tdbxvalue.h"

#include <QString>

// One parameter of a prepared command, as the server described it.
class TDBXParameter
{
public:
    TDBXParameter(const ParamSpec &param, const QString &methodName);

    QString Name() const { return m_spec.name; }
    ValueKind DataType() const { return m_spec.kind; }
    ParamDirection ParameterDirection() const { return m_spec.direction; }
    TDBXValue &Value() { return m_value; }
    const TDBXValue &Value() const { return m_value; }

private:
    ParamSpec m_spec;
    TDBXValue m_value;
};
