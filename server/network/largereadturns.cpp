/*
 * Shares a fixed number of turns among readers: take() grants one or puts the reader in line, and
 * release() passes freed turns to the front of that line. A reader is in at most one of the two
 * lists, and both refer to it by bare pointer.
 */
#include "largereadturns.h"

#include <QObject>
#include <algorithm>

LargeReadTurns::LargeReadTurns(int concurrent)
    : m_concurrent(concurrent)
{
}

bool LargeReadTurns::take(QObject *reader, std::function<void()> resume)
{
    if (m_holders.contains(reader))
        return true;
    if (m_holders.size() < m_concurrent && m_waiting.isEmpty()) {
        m_holders.append(reader);
        return true;
    }
    const bool waiting = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                     [reader](const Waiting &w) { return w.reader == reader; });
    // Asking again while in line keeps the earlier place and the earlier callback.
    if (!waiting)
        m_waiting.enqueue({reader, std::move(resume)});
    return false;
}

void LargeReadTurns::release(QObject *reader)
{
    m_holders.removeOne(reader);
    m_waiting.removeIf([reader](const Waiting &w) { return w.reader == reader; });
    while (m_holders.size() < m_concurrent && !m_waiting.isEmpty()) {
        Waiting next = m_waiting.dequeue();
        // The reader holds the turn before its callback runs, so a take() made from within the
        // callback succeeds at once.
        m_holders.append(next.reader);
        // From the event loop, so that a turn passed on reads nothing before
        // the other sockets have had theirs.
        QMetaObject::invokeMethod(next.reader, std::move(next.resume), Qt::QueuedConnection);
    }
}
