#pragma once

#include <QString>

// Thrown by a method that refuses its input with an error text for the caller.
struct MethodError
{
    QString text;
};
