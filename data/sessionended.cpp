#include "sessionended.h"

#include "tdbxerror.h"

#include <QString>

namespace {
// The server's text for a call without a live session (docs/protocol.md, "Sessions").
constexpr char kNotLoggedIn[] = "not logged in: log in again";
} // namespace

bool IsSessionEnded(const std::exception &error)
{
    return dynamic_cast<const TDBXError *>(&error) &&
           QString::fromUtf8(error.what()) == QLatin1StringView(kNotLoggedIn);
}
