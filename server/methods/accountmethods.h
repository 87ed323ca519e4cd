#pragma once

#include "methodcall.h"
#include "serverservices.h"
#include "vaultrecords.h"

// The account methods: sign-up, verification, login, credential change and
// reset, and the password mail.
class AccountMethods
{
public:
    explicit AccountMethods(const ServerServices &services);

    void createNew(MethodCall &call);
    void verify(MethodCall &call);
    void login(MethodCall &call);
    void emailPassword(MethodCall &call);
    void changePassword(MethodCall &call);
    void requestReset(MethodCall &call);
    void reset(MethodCall &call);

    static WireTable emptyLoginTable();

private:
    void refuseWhileThrottled(const MethodCall &call, const QString &email) const;
    // The account whose e-mail and credential match; a mismatch counts against
    // the caller in the throttle, a match clears the e-mail's count.
    std::optional<UserRecord> authenticate(const MethodCall &call, const QString &email,
                                           const QString &credential) const;
    bool mailCode(const QString &to, CodePurpose purpose, const QString &code) const;

    ServerServices m_services;
};
