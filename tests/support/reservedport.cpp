/*
 * Binds a TCP socket to a free loopback port and keeps it bound, without listening, until the
 * object goes.
 */
#include "reservedport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ReservedPort::ReservedPort()
{
    m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_descriptor < 0)
        qFatal("ReservedPort: no socket");
    // Must be set before bind(). On Linux, another socket that sets it too can bind this port
    // while none listens there.
    const int on = 1;
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is zero, so the system picks the port; getsockname() then reads it back in network
    // byte order.
    if (::bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("ReservedPort: cannot bind a loopback port");
    m_port = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort()
{
    ::close(m_descriptor);
}
