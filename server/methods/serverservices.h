#pragma once

class AccountStore;
class CodeIssuer;
class CredentialHasher;
class ItemStore;
class LoginThrottle;
class Mailer;
class SessionRegistry;

// The shared pieces the methods work with; all are safe to use from any
// worker thread.
struct ServerServices
{
    AccountStore &accounts;
    ItemStore &items;
    const CredentialHasher &hasher;
    CodeIssuer &codes;
    SessionRegistry &sessions;
    LoginThrottle &throttle;
    const Mailer &mailer;
};
