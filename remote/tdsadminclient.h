#pragma once

#include <QString>
#include <memory>

class TDBXConnection;

// Base of service proxies: the command connection they call through and
// whether they own the objects they hand out. It does not own the connection,
// and holds it loosely: a proxy used after its connection closed raises an
// error instead of touching freed memory.
class TDSAdminClient
{
public:
    // Throws TDBXError when connection is null.
    TDSAdminClient(TDBXConnection *connection, bool instanceOwner);
    virtual ~TDSAdminClient();
    TDSAdminClient(const TDSAdminClient &) = delete;
    TDSAdminClient &operator=(const TDSAdminClient &) = delete;

    bool InstanceOwner() const { return FInstanceOwner; }

protected:
    // The open connection; throws when it has been closed since.
    std::shared_ptr<TDBXConnection> DBXConnection() const;

private:
    std::weak_ptr<TDBXConnection> FDBXConnection;
    QString FPeer;
    bool FInstanceOwner;
};
