#pragma once

#include "itemsave.h"

#include <QtGlobal>
#include <deque>
#include <memory>

class TdmDatabase;
class TServerMethodsKDClient;

// New entries of the logged-in user on one prepared call of the data module's
// connection, each sent without waiting for the replies to those before it.
// The server stores them one after the other, each whole or not at all, and
// answers in the order sent. Errors of the server and the transport pass to
// the caller; after a server's refusal the connection stays usable.
class NewItemSender
{
public:
    // The connection must be open and stay with this thread.
    explicit NewItemSender(TdmDatabase &database);
    ~NewItemSender();
    NewItemSender(const NewItemSender &) = delete;
    NewItemSender &operator=(const NewItemSender &) = delete;

    void send(const ItemSave &item);
    // Waits for the reply to the oldest entry sent and not yet answered:
    // true when the server stored it. That entry counts as answered even
    // when an error is raised.
    bool receive();

private:
    const int m_userId;
    std::unique_ptr<TServerMethodsKDClient> m_server;
    std::deque<qint64> m_sent;
};
