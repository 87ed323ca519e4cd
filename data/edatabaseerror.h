#pragma once

#include <QString>
#include <stdexcept>

// A misuse of the data module's dataset chain: a missing provider, connection
// or parameter.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
