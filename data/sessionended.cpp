#include "sessionended.h"

#include "protocol.h"
#include "tdbxerror.h"

#include <QString>

bool IsSessionEnded(const std::exception &error)
{
    const auto *refusal = dynamic_cast<const TDBXError *>(&error);
    // A server that predates the code sends the text alone.
    return refusal &&
           (refusal->code() == QLatin1StringView(Wire::kSessionEndedCode) ||
            QString::fromUtf8(error.what()) == QLatin1StringView(Wire::kSessionEndedText));
}
