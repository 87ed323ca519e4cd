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
    int userIdOf(const QString &email) const; // 0 when there is no such account
    void refuseWhileThrottled(const MethodCall &call, const QString &email) const;
    // Counts a wrong credential against the caller's address and logs it.
    void recordFailedLogin(const MethodCall &call, const QString &email, int userId) const;
    // The account whose e-mail and credential match; a mismatch counts against
    // the caller in the throttle, a match clears the caller's count.
    std::optional<UserRecord> authenticate(const MethodCall &call, const QString &email,
                                           const QString &credential) const;
    bool mailCode(const QString &to, CodePurpose purpose, const QString &code) const;

    ServerServices m_services;
};
