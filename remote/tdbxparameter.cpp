#include "tdbxparameter.h"

TDBXParameter::TDBXParameter(const ParamSpec &spec, const QString &methodName)
    : m_spec(spec)
    , m_value(spec.kind, QStringLiteral("Parameter '%1' of %2").arg(spec.name, methodName))
{
}
