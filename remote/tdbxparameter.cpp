/*
 * Labels each value with its parameter and method for error texts.
 */
#include "tdbxparameter.h"

TDBXParameter::TDBXParameter(const ParamSpec &param, const QString &methodName)
    : m_spec(param)
    , m_value(param.kind, QStringLiteral("Parameter '%1' of %2").arg(param.name, methodName))
{
}
