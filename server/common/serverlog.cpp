/*
 * Writes log lines to stderr; the security form only builds its text and passes it on, so every
 * line goes out under the same lock.
 */
#include "serverlog.h"

#include <QMutex>
#include <cstdio>

namespace ServerLog {

void line(const QString &text)
{
    static QMutex mutex;
    const QByteArray bytes = text.toUtf8() + '\n';
    const QMutexLocker locker(&mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void security(const QString &event, int userId, const QString &address)
{
    // An id of zero or below is logged as no such account.
    const QString user =
        userId > 0 ? QStringLiteral("user %1").arg(userId) : QStringLiteral("no such account");
    line(QStringLiteral("security: %1 (%2, from %3)").arg(event, user, address));
}

} // namespace ServerLog
