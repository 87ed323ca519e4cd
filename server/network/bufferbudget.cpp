/*
 * Keeps one running total of what connections hold beyond their free share; holding 80 KiB charges
 * 16 KiB.
 */
#include "bufferbudget.h"

#include <algorithm>

BufferBudget::BufferBudget(qint64 capBytes)
    : m_cap(capBytes)
{
}

qint64 BufferBudget::charged(qint64 bytes)
{
    return std::max<qint64>(0, bytes - kFreeBytesPerConnection);
}

bool BufferBudget::change(qint64 from, qint64 to)
{
    const qint64 used = m_used - charged(from) + charged(to);
    // Shrinking is never refused.
    if (used > m_cap && to > from)
        return false;
    m_used = used;
    return true;
}
