#pragma once

#include <QtGlobal>

// Byte-level rules shared by the JSON readers and writers.

// A byte that continues a UTF-8 sequence (10xxxxxx).
inline bool IsUtf8Continuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at` that starts with a
// byte of 0x80 or more; 0 when it is not one (overlong, a surrogate, beyond
// U+10FFFF or cut short by `end`).
inline qsizetype Utf8SequenceLength(const uchar *at, const uchar *end)
{
    const uchar first = at[0];
    const qsizetype available = end - at;
    if (first >= 0xc2 && first <= 0xdf)
        return available >= 2 && IsUtf8Continuation(at[1]) ? 2 : 0;
    if (first >= 0xe0 && first <= 0xef) {
        if (available < 3 || !IsUtf8Continuation(at[1]) || !IsUtf8Continuation(at[2]))
            return 0;
        if ((first == 0xe0 && at[1] < 0xa0) || (first == 0xed && at[1] > 0x9f))
            return 0;
        return 3;
    }
    if (first >= 0xf0 && first <= 0xf4) {
        if (available < 4 || !IsUtf8Continuation(at[1]) || !IsUtf8Continuation(at[2]) ||
            !IsUtf8Continuation(at[3]))
            return 0;
        if ((first == 0xf0 && at[1] < 0x90) || (first == 0xf4 && at[1] > 0x8f))
            return 0;
        return 4;
    }
    return 0;
}

// The value of a hexadecimal digit in either case; -1 for any other byte.
inline int HexDigitValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
