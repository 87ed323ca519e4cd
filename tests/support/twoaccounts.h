#pragma once

#include "rawclient.h"
#include "testaccount.h"
#include "testserver.h"

#include <optional>

// A running server with two accounts, each logged in on a connection of its
// own: for tests of what one user may do to the other's data.
struct TwoAccounts
{
    // Starts the server and connects both clients.
    bool start();
    // Makes two fresh accounts and logs them in, so that a test starts with
    // empty lists.
    bool renew();

    TestServer server;
    RawClient client; // logged in as me
    RawClient other;  // logged in as you
    std::optional<TestAccount> me;
    std::optional<TestAccount> you;

private:
    int m_round = 0;
};
