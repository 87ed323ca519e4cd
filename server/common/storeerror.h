#pragma once

#include <stdexcept>

// A storage operation failed; the text is for the log, never for the caller.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
