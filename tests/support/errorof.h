#pragma once

#include <QString>
#include <functional>

// The text of the exception that action throws, or "(no error)".
QString errorOf(const std::function<void()> &action);
