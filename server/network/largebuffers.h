#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

// Buffers of large requests and of long replies' frames, kept once done with
// for the next one: memory the process has touched takes a frame many times
// faster than fresh pages, each of which the kernel must fault in (most of
// the sockets' thread's time under a flood of large requests), and freeing
// a block glibc maps apart flushes the TLB of every core the process runs
// on. Keeps at most kKeptBytes; more is freed. Used from any thread.
class LargeBuffers
{
public:
    static constexpr qsizetype kKeptBytes = 32 * 1024 * 1024;
    // Room beyond what is asked for: a request's frame header is cut off
    // the front of its buffer, and that room comes back only once the
    // buffer is written again.
    static constexpr qsizetype kSpareBytes = 64;
    // Smaller blocks come from the heap, which glibc keeps anyway.
    static constexpr qsizetype kSmallestKeptBytes = 128 * 1024;

    // An empty buffer with room for `bytes`: a kept one if one is large
    // enough, else a new one.
    QByteArray take(qsizetype bytes);
    // Keeps the buffer unless another copy of it is still held (a socket
    // that has not yet sent it).
    void give(QByteArray buffer);

private:
    QMutex m_mutex;
    QList<QByteArray> m_kept;
    qsizetype m_keptBytes = 0;
};
