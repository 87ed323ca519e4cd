/*
 * Keeps a list of emptied buffers and the sum of their capacities, both guarded by one mutex.
 * take() removes the first that is large enough, not the best fit.
 */
#include "largebuffers.h"

#include <QMutexLocker>

QByteArray LargeBuffers::take(qsizetype bytes)
{
    {
        const QMutexLocker lock(&m_mutex);
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            if (m_kept[i].capacity() < bytes)
                continue;
            QByteArray buffer = m_kept.takeAt(i);
            m_keptBytes -= buffer.capacity();
            return buffer;
        }
    }
    QByteArray buffer;
    buffer.reserve(bytes + kSpareBytes);
    return buffer;
}

void LargeBuffers::give(QByteArray buffer)
{
    if (!buffer.isDetached())
        return;
    // Drops the bytes but not the memory, whose capacity is what gets counted.
    buffer.truncate(0);
    const QMutexLocker lock(&m_mutex);
    if (m_keptBytes + buffer.capacity() > kKeptBytes)
        return;
    m_keptBytes += buffer.capacity();
    m_kept.append(std::move(buffer));
}
