/*
 * Builds the remote layer's errors, keeping the text as UTF-8 in std::runtime_error and the
 * server's code beside it; the factories fix the wording for timeouts and closed connections.
 */
#include "tdbxerror.h"

TDBXError::TDBXError(const QString &message, QString code)
    : std::runtime_error(message.toStdString())
    , m_code(std::move(code))
{
}

TDBXError TDBXError::TimedOut(const QString &peer, std::chrono::milliseconds limit)
{
    return TDBXError(
        QStringLiteral("Connection to %1 timed out after %2").arg(peer, describeDuration(limit)));
}

TDBXError TDBXError::ClosedByServer(const QString &peer)
{
    return TDBXError(QStringLiteral("Connection to %1 was closed by the server").arg(peer));
}

TDBXError TDBXError::ConnectionClosed(const QString &peer)
{
    return TDBXError(QStringLiteral("Connection to %1 is closed").arg(peer));
}

QString describeDuration(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    // 30000 gives "30 s", while 1500 stays "1500 ms" rather than being rounded.
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 ms").arg(ms);
}
