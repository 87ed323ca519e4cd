#pragma once

#include <QString>

// Thrown by a method that refuses its input with an error text for the caller.
struct MethodError
{
    QString text;
    QString code; // the protocol's error code, when the caller must act on it
};
