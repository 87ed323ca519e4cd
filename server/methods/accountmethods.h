#pragma once

#include "codeissuer.h"
#include "loginthrottle.h"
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
    // Counts a try as a failure before it is checked; refuses it, with the
    // wait, while the throttle holds the caller back.
    void reserveTry(const MethodCall &call, const QString &email, LoginThrottle::Scope scope) const;
    // Gives a right try's failure back and clears the caller's count.
    void recordSuccess(const MethodCall &call, const QString &email,
                       LoginThrottle::Scope scope) const;
    // The account whose e-mail and credential match; the try passes the
    // throttle first and counts against the caller unless it matches.
    std::optional<UserRecord> authenticate(const MethodCall &call, const QString &email,
                                           const QString &credential) const;
    // Refuses the call, and logs it, when a code limit of the account was reached.
    void refuseOverLimit(const MethodCall &call, int userId, const QString &refusal) const;
    // A mail that fails gives its place among the account's code mails back.
    bool mailCode(const QString &to, CodePurpose purpose, const CodeIssuer::Issued &issued) const;

    ServerServices m_services;
};
