/*
 * Reduces a client address to the text it is counted under, so that an IPv4 client gets the same
 * one when it arrives as an IPv4-mapped IPv6 address.
 */
#include "addressgroup.h"

namespace AddressGroup {

QString of(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace AddressGroup
