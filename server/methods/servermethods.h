#pragma once

#include "accountmethods.h"
#include "itemmethods.h"
#include "methodcall.h"
#include "serverservices.h"

#include <array>
#include <functional>

// Executes the methods of the server class, one call at a time per caller,
// from any worker thread. A refusal or failure becomes the call's error.
class ServerMethods
{
public:
    explicit ServerMethods(const ServerServices &services);

    void execute(MethodCall &call);

    static WireTable countries();
    static WireTable userTypes();
    static QString reversed(const QString &text);

private:
    using Handler = std::function<void(MethodCall &)>;
    Handler &handler(MethodId id);

    AccountMethods m_accounts;
    ItemMethods m_items;
    std::array<Handler, kMethodCount> m_handlers;
};
