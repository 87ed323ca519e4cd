#pragma once

#include <QtGlobal>

// The bytes of unfinished requests that all connections together may hold.
// Each connection holds up to kFreeBytesPerConnection without asking, which
// covers every ordinary request; beyond that it takes its share from here,
// and a connection that would pass the cap is closed rather than waited for,
// so that no set of half-sent requests can hold up the rest. Used on the
// thread that serves the sockets only.
class BufferBudget
{
public:
    static constexpr qint64 kFreeBytesPerConnection = 64 * 1024;

    explicit BufferBudget(qint64 capBytes);

    // Changes what one connection holds from `from` to `to` bytes; false
    // (and nothing changed) when the total would pass the cap.
    bool change(qint64 from, qint64 to);
    qint64 capBytes() const { return m_cap; }

private:
    static qint64 charged(qint64 bytes);

    qint64 m_cap;
    qint64 m_used = 0;
};
