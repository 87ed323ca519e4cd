#pragma once

class CodeIssuer;
class CredentialHasher;
class LoginThrottle;
class Mailer;
class SessionRegistry;
class VaultStore;

// The shared pieces the methods work with; all are safe to use from any
// worker thread.
struct ServerServices
{
    VaultStore &store;
    const CredentialHasher &hasher;
    CodeIssuer &codes;
    SessionRegistry &sessions;
    LoginThrottle &throttle;
    const Mailer &mailer;
};
