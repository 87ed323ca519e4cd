#pragma once

#include "fieldlimits.h"
#include "methodcall.h"

#include <optional>

// A text longer than its limit is refused with an error (MethodError) naming
// the parameter.
namespace InputLimits {
using namespace FieldLimits;

void check(const MethodCall &call, const char *name, int limit);

// A text that a method refuses past a length before it looks at anything
// else, so that the request layer may answer such a call without decoding
// the whole text: any text longer than `limit` gets the same refusal.
struct Ceiling
{
    const char *param;
    int limit;
};
std::optional<Ceiling> ceilingOf(MethodId method);
// Refuses the call when the text under its method's ceiling is longer.
void checkCeiling(const MethodCall &call);
} // namespace InputLimits
