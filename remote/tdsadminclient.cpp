/*
 * Keeps only a weak reference to a command connection and makes it a strong one when the
 * connection is asked for, so a proxy does not prolong the connection's life.
 */
#include "tdsadminclient.h"

#include "tdbxconnection.h"
#include "tdbxerror.h"

namespace {

TDBXConnection &requireConnection(TDBXConnection *connection)
{
    if (!connection)
        throw TDBXError(
            QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
    return *connection;
}

} // namespace

TDSAdminClient::TDSAdminClient(TDBXConnection *connection, bool instanceOwner)
    : FDBXConnection(requireConnection(connection).weak_from_this())
    , FPeer(connection->Peer())
    , FInstanceOwner(instanceOwner)
{
}

TDSAdminClient::~TDSAdminClient() = default;

std::shared_ptr<TDBXConnection> TDSAdminClient::DBXConnection() const
{
    auto open = FDBXConnection.lock();
    // FPeer was copied at construction because an expired pointer can no longer name the peer.
    if (!open || !open->IsOpen())
        throw TDBXError::ConnectionClosed(FPeer);
    return open;
}
