#pragma once

#include "fieldlimits.h"
#include "methodcall.h"

// A text longer than its limit is refused with an error (MethodError) naming
// the parameter.
namespace InputLimits {
using namespace FieldLimits;

void check(const MethodCall &call, const char *name, int limit);
} // namespace InputLimits
