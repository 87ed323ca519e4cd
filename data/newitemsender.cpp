/*
 * Pipelines entry creation: send() queues the number of each request, and receive() takes the
 * oldest number first to match replies to the sending order. The user is copied at construction,
 * so a later login change does not reach this sender.
 */
#include "newitemsender.h"

#include "dm_database.h"
#include "unit_serverfn.h"

NewItemSender::NewItemSender(TdmDatabase &database)
    : m_userId(database.ud.UserID)
    , m_server(database.MakeServerMethods())
{
}

NewItemSender::~NewItemSender() = default;

void NewItemSender::send(const ItemSave &item)
{
    m_sent.push_back(m_server->piCreateNewSend(
        item.itemId, m_userId, item.groupId, item.title, item.loginAccount, item.scrambledPassword,
        item.webUrl, item.note, item.entryDate, item.favourite));
}

bool NewItemSender::receive()
{
    // Needs a sent entry still unanswered, as front() on an empty deque is undefined.
    const qint64 request = m_sent.front();
    m_sent.pop_front();
    int itemId = 0;
    return m_server->piCreateNewReceive(request, itemId);
}
