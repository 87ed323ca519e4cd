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

} // namespace InputLimits
