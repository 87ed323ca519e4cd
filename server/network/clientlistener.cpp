/*
 * Turns each accepted descriptor into a pending socket labelled with its client's address.
 * incomingConnection() asks the kernel for the peer: an untrusted one goes straight to handOn(), a
 * trusted one first to a ProxyHeaderReceiver, which gives the descriptor back together with the
 * address to use. handOn() stores that address as a dynamic property on the socket, where
 * clientAddressOf() finds it again.
 */
#include "clientlistener.h"

#include "proxyheaderreceiver.h"

#include <QSslSocket>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kClientAddressProperty[] = "keldronaClientAddress";

QHostAddress peerOf(qintptr descriptor)
{
    // Large enough for either address family, since the peer may come over IPv4 or IPv6.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

ClientListener::ClientListener(bool tls, QList<Subnet> trustedProxies, QObject *parent)
    : QTcpServer(parent)
    , m_tls(tls)
    , m_trustedProxies(std::move(trustedProxies))
{
}

QHostAddress ClientListener::clientAddressOf(const QTcpSocket *socket)
{
    return socket->property(kClientAddressProperty).value<QHostAddress>();
}

bool ClientListener::trusted(const QHostAddress &peer) const
{
    for (const Subnet &subnet : m_trustedProxies)
        if (peer.isInSubnet(subnet))
            return true;
    return false;
}

void ClientListener::incomingConnection(qintptr descriptor)
{
    const QHostAddress peer = peerOf(descriptor);
    if (!trusted(peer)) {
        handOn(descriptor, peer);
        return;
    }
    auto *receiver = new ProxyHeaderReceiver(descriptor, peer, this);
    // The receiver is still inside its own emit here, so it may only be deleted later, from the
    // event loop.
    connect(receiver, &ProxyHeaderReceiver::received, this,
            [this, receiver](qintptr received, const QHostAddress &client) {
                receiver->deleteLater();
                handOn(received, client);
            });
    connect(receiver, &ProxyHeaderReceiver::failed, receiver, &QObject::deleteLater);
}

void ClientListener::handOn(qintptr descriptor, const QHostAddress &client)
{
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    // Set before the socket becomes pending, so whoever picks it up can already ask for the
    // address.
    socket->setProperty(kClientAddressProperty, QVariant::fromValue(client));
    addPendingConnection(socket);
}
