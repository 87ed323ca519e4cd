/*
 * Turns a std::exception thrown by an action into its text; other exception types pass through.
 */
#include "errorof.h"

#include <exception>

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no error)");
}
