/*
 * Parses a PROXY header from however many bytes have arrived, keeping no state between calls. Each
 * stage checks that its bytes are there before reading them: the signature, the fixed part, then
 * the length the fixed part gives. A caller repeats parse() with more bytes until the status is no
 * longer NeedMore.
 */
#include "proxyheader.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr char kSignature[] = "\r\n\r\n\0\r\nQUIT\n";
// Given as a number because the signature contains a NUL, at which strlen() would stop after four
// bytes.
constexpr qsizetype kSignatureBytes = 12;
constexpr quint8 kVersion = 0x2;
constexpr quint8 kCommandLocal = 0x0;
constexpr quint8 kCommandProxy = 0x1;
constexpr quint8 kFamilyUnspecified = 0x0;
constexpr quint8 kFamilyIPv4 = 0x1;
constexpr quint8 kFamilyIPv6 = 0x2;
constexpr qsizetype kIPv4AddressBytes = 12; // source, destination, their ports
constexpr qsizetype kIPv6AddressBytes = 36;

ProxyHeader::Result invalid(const QString &error)
{
    return {ProxyHeader::Status::Invalid, 0, {}, error};
}

QHostAddress sourceOf(quint8 family, const uchar *address)
{
    if (family == kFamilyIPv4)
        return QHostAddress(qFromBigEndian<quint32>(address));
    Q_IPV6ADDR ipv6;
    std::memcpy(ipv6.c, address, sizeof ipv6.c);
    return QHostAddress(ipv6);
}

} // namespace

ProxyHeader::Result ProxyHeader::parse(QByteArrayView bytes)
{
    // Compares only what has arrived, so a wrong start is refused at the first differing byte,
    // while empty input just asks for the fixed part.
    const qsizetype compared = std::min(bytes.size(), kSignatureBytes);
    if (compared > 0 && std::memcmp(bytes.data(), kSignature, size_t(compared)) != 0)
        return invalid(QStringLiteral("the connection does not start with a PROXY header"));
    if (bytes.size() < kFixedBytes)
        return {Status::NeedMore, kFixedBytes, {}, {}};
    const auto *fixed = reinterpret_cast<const uchar *>(bytes.data());
    // One byte holds two fields: 0x21 gives version 2 in the high half and command 1 in the low
    // half.
    const quint8 version = fixed[12] >> 4;
    const quint8 command = fixed[12] & 0x0F;
    const quint8 family = fixed[13] >> 4;
    // The field counts only what follows the fixed part, so a value of 12 makes a header of 28
    // bytes.
    const qsizetype length = kFixedBytes + qFromBigEndian<quint16>(fixed + 14);
    if (version != kVersion)
        return invalid(QStringLiteral("PROXY header of version %1, not 2").arg(version));
    if (command != kCommandLocal && command != kCommandProxy)
        return invalid(QStringLiteral("PROXY header with the unknown command %1").arg(command));
    if (bytes.size() < length)
        return {Status::NeedMore, length, {}, {}};
    Result done{Status::Done, length, {}, {}};
    // Source stays null here, and the address block is skipped unchecked, though it still counts
    // in the length.
    if (command == kCommandLocal || family == kFamilyUnspecified)
        return done;
    if (family != kFamilyIPv4 && family != kFamilyIPv6)
        return invalid(
            QStringLiteral("PROXY header with an address of family %1, not IP").arg(family));
    const qsizetype addressBytes = family == kFamilyIPv4 ? kIPv4AddressBytes : kIPv6AddressBytes;
    // Only a shortfall is an error; bytes beyond the addresses are allowed.
    if (length - kFixedBytes < addressBytes)
        return invalid(QStringLiteral("PROXY header too short for its addresses"));
    done.source = sourceOf(family, fixed + kFixedBytes);
    return done;
}
