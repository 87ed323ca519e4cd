/*
 * Adds up the unsent bytes and signals only when a change brings the total from the cap or above
 * to below it.
 */
#include "outputbudget.h"

OutputBudget::OutputBudget(qint64 capBytes, QObject *parent)
    : QObject(parent)
    , m_cap(capBytes)
{
}

void OutputBudget::change(qint64 from, qint64 to)
{
    const bool wasFull = full();
    m_used += to - from;
    if (wasFull && !full())
        emit roomFreed();
}
