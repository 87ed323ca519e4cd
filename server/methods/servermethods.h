#pragma once

#include "accountmethods.h"
#include "itemmethods.h"
#include "methodcall.h"
#include "serverservices.h"

#include <array>
#include <functional>
#include <optional>

// Executes the methods of the server class, one call at a time per caller,
// from any worker thread. A refusal or failure becomes the call's error.
class ServerMethods
{
public:
    explicit ServerMethods(const ServerServices &services);

    void execute(MethodCall &call);
    // The logout request: ends the session of that token, if there is one.
    // Answers the error text to send, or nothing on success.
    std::optional<QString> endSession(const QString &token);

    static WireTable countries();
    static WireTable userTypes();
    static QString reversed(const QString &text);

private:
    using Handler = std::function<void(MethodCall &)>;
    Handler &handler(MethodId id);

    SessionRegistry &m_sessions;
    AccountMethods m_accounts;
    ItemMethods m_items;
    std::array<Handler, kMethodCount> m_handlers;
};
