#include "inputlimits.h"

#include "methoderror.h"

namespace InputLimits {

void check(const MethodCall &call, const char *name, int limit)
{
    if (call.text(name).size() > limit)
        throw MethodError{QStringLiteral("%1 is longer than %2 characters")
                              .arg(QString::fromLatin1(name))
                              .arg(limit)};
}

std::optional<Ceiling> ceilingOf(MethodId method)
{
    // No longer than the longest stored text: a client has no use for more.
    if (method == MethodId::EchoString || method == MethodId::ReverseString)
        return Ceiling{"Value", kNote};
    return std::nullopt;
}

void checkCeiling(const MethodCall &call)
{
    if (const std::optional<Ceiling> ceiling = ceilingOf(call.method->id))
        check(call, ceiling->param, ceiling->limit);
}

} // namespace InputLimits
