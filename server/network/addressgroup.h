#pragma once

#include <QHostAddress>
#include <QString>

// What per-address limits count as one client address: an IPv4 address, or
// an IPv6 address's /64, the smallest block a site is given.
namespace AddressGroup {
QString of(const QHostAddress &address);
}
