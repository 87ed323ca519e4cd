#include "lockinhibitor.h"

#include <QMutexLocker>

LockInhibitor::Guard::Guard(LockInhibitor &inhibitor)
    : m_inhibitor(inhibitor)
{
    m_inhibitor.acquire();
}

LockInhibitor::Guard::~Guard()
{
    m_inhibitor.release();
}

LockInhibitor::LockInhibitor(QObject *parent)
    : QObject(parent)
{
}

bool LockInhibitor::isHeld() const
{
    QMutexLocker locker(&m_mutex);
    return m_held > 0;
}

void LockInhibitor::requestLock(std::function<void()> lock)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_held > 0) {
            m_pendingLock = std::move(lock);
            return;
        }
        m_pendingLock = nullptr;
    }
    lock();
}

void LockInhibitor::cancelPendingLock()
{
    QMutexLocker locker(&m_mutex);
    m_pendingLock = nullptr;
}

void LockInhibitor::acquire()
{
    QMutexLocker locker(&m_mutex);
    ++m_held;
}

void LockInhibitor::release()
{
    QMutexLocker locker(&m_mutex);
    if (--m_held > 0 || !m_pendingLock)
        return;
    // Queued, so that the operation's own code after the guard (its result
    // report) finishes first, and so that a guard ended on a worker thread
    // never runs the lock there.
    QMetaObject::invokeMethod(this, &LockInhibitor::runPendingLock, Qt::QueuedConnection);
}

void LockInhibitor::runPendingLock()
{
    std::function<void()> lock;
    {
        QMutexLocker locker(&m_mutex);
        // Another long operation may have started since the last one ended.
        if (m_held > 0)
            return;
        lock = std::move(m_pendingLock);
        m_pendingLock = nullptr;
    }
    if (lock)
        lock();
}
