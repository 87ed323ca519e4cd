/*
 * Ties one server to two clients and their accounts; start() must succeed before renew(), which
 * can then be called repeatedly.
 */
#include "twoaccounts.h"

bool TwoAccounts::start()
{
    return server.start() && client.connectTo(server.host(), server.port()) &&
           other.connectTo(server.host(), server.port());
}

bool TwoAccounts::renew()
{
    // A new number gives unused addresses, me1 and you1 first, so creation does not meet existing
    // accounts.
    ++m_round;
    me = TestAccount::createVerified(client, server,
                                     QStringLiteral("me%1@example.org").arg(m_round), "c");
    you = TestAccount::createVerified(other, server,
                                      QStringLiteral("you%1@example.org").arg(m_round), "c");
    return me && you && me->login(client) && you->login(other);
}
