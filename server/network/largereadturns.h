#pragma once

#include <QList>
#include <QQueue>
#include <functional>

class QObject;

// Which connections may read the bytes of a large request now: a few at a
// time, the others in the order they asked. Taking such a request in costs
// the sockets' thread most of its time under a flood; in turns, each pass
// of the event loop reads a bounded amount of it, so that everything else
// the thread serves waits for a few chunks, not for every flooding client.
// Used on the thread that serves the sockets only.
class LargeReadTurns
{
public:
    static constexpr int kDefaultConcurrent = 2;

    explicit LargeReadTurns(int concurrent = kDefaultConcurrent);

    // True when `reader` holds a turn or gets one now; otherwise it waits in
    // line, and `resume` is called (later, from the event loop, unless the
    // reader is gone by then) once the turn is its.
    bool take(QObject *reader, std::function<void()> resume);
    // Gives up the turn or the place in line, if any.
    void release(QObject *reader);
    bool holds(QObject *reader) const { return m_holders.contains(reader); }

private:
    struct Waiting
    {
        QObject *reader;
        std::function<void()> resume;
    };

    int m_concurrent;
    QList<QObject *> m_holders;
    QQueue<Waiting> m_waiting;
};
