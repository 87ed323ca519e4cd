#pragma once

#include "accountstore.h"
#include "codelimitstore.h"
#include "databaselocation.h"
#include "itemstore.h"
#include "logincountstore.h"
#include "mailqueuestore.h"
#include "sealingkey.h"
#include "sessionstore.h"
#include "statementrunner.h"

#include <QString>
#include <optional>

class FieldRotator;

// All storage of the server, on SQLite or PostgreSQL with the same queries:
// the database as a whole (its schema, the rotation of its vault key) and the
// parts that keep each kind of record, which it gives out. Every query is
// parameterised. Nothing that instances sharing a database must agree on is
// kept in memory. Failures throw StoreError. Times are seconds since the
// epoch (UTC). Entry texts and mail bodies are stored sealed with the vault
// key (see key()); until a key is set the methods that seal refuse to run.
class VaultStore
{
public:
    explicit VaultStore(DatabaseLocation location);
    VaultStore(const VaultStore &) = delete;
    VaultStore &operator=(const VaultStore &) = delete;

    // Opens the database, creates the schema on first start and migrates an
    // older one. False with a one-line error text when the database cannot be
    // used.
    bool open(QString *error);
    // Re-seals the key check and every entry text under the rotator's new key
    // in one transaction. The number of entries, or nothing (and no change at
    // all) with a one-line reason when any value does not open, the database
    // fails, or other servers are connected to the database (PostgreSQL).
    std::optional<int> rotateKey(const FieldRotator &rotator, QString *error);

    SealingKey &key() { return m_key; }
    AccountStore &accounts() { return m_accounts; }
    SessionStore &sessions() { return m_sessions; }
    LoginCountStore &loginCounts() { return m_loginCounts; }
    CodeLimitStore &codeLimits() { return m_codeLimits; }
    ItemStore &items() { return m_items; }
    MailQueueStore &mailQueue() { return m_mailQueue; }

private:
    void createSchema();
    void refuseWhileOtherServersConnected();

    StatementRunner m_sql;
    SealingKey m_key;
    AccountStore m_accounts;
    SessionStore m_sessions;
    LoginCountStore m_loginCounts;
    CodeLimitStore m_codeLimits;
    ItemStore m_items;
    MailQueueStore m_mailQueue;
};
