#pragma once

#include "methodcall.h"
#include "serverservices.h"
#include "vaultrecords.h"

// The vault methods: list, create, edit and delete a user's entries. Each
// needs a session of the user it names and never touches another user's rows.
class ItemMethods
{
public:
    explicit ItemMethods(const ServerServices &services);

    void list(MethodCall &call);
    void create(MethodCall &call);
    void edit(MethodCall &call);
    void remove(MethodCall &call);

private:
    int sessionUser(const MethodCall &call) const;
    static ItemFields fieldsOf(const MethodCall &call);

    ServerServices m_services;
};
