/*
 * Gives the methods access to a call's values by parameter name, turning each name into its
 * ordinal in the method's specification.
 */
#include "methodcall.h"

#include <stdexcept>

qsizetype MethodCall::ordinal(const char *name) const
{
    const int found = method->ordinalOf(QString::fromLatin1(name));
    // A wrong name is a mistake in the server's code, not in the request, hence no MethodError.
    if (found < 0)
        throw std::logic_error(std::string("no parameter ") + name);
    return found;
}

QString MethodCall::text(const char *name) const
{
    return values.at(ordinal(name)).toString();
}

// QVariant gives 0 for a value it cannot convert.
int MethodCall::integer(const char *name) const
{
    return values.at(ordinal(name)).toInt();
}

bool MethodCall::boolean(const char *name) const
{
    return values.at(ordinal(name)).toBool();
}

QDateTime MethodCall::dateTime(const char *name) const
{
    return values.at(ordinal(name)).toDateTime();
}

void MethodCall::set(const char *name, const QVariant &value)
{
    values[ordinal(name)] = value;
}

void MethodCall::setResult(const QVariant &value)
{
    set(kResultParamName, value);
}
