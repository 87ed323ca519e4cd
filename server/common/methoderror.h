#pragma once

#include <QString>
#include <utility>

// Thrown by a method that refuses its input with an error text for the caller.
struct MethodError
{
    explicit MethodError(QString errorText, QString errorCode = {})
        : text(std::move(errorText))
        , code(std::move(errorCode))
    {
    }

    QString text;
    QString code; // the protocol's error code, when the caller must act on it
};
