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

} // namespace ServerLog
