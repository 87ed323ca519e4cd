#pragma once

#include <QtGlobal>

// A loopback TCP port that nobody listens on, held for the life of this
// object: connecting to it is refused, no other program is given it, and a
// server started with "--port port()" can still listen on it (both sides set
// SO_REUSEADDR, which lets a listener join a socket that only binds).
class ReservedPort
{
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort &) = delete;
    ReservedPort &operator=(const ReservedPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_descriptor = -1;
    quint16 m_port = 0;
};
