#pragma once

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input: when it does not, the fuzzer
// stops and keeps the input as a crash.
inline void fuzzCheck(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}
