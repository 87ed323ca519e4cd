#pragma once

#include <exception>

// True when the error is the server's refusal of a call whose session has
// ended: logged out from another client, the password changed or reset there,
// or a day without use. Every later call of that session fails the same way,
// so the user must log in again.
bool IsSessionEnded(const std::exception &error);
