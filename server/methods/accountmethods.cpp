/*
 * Carries out the account calls: sign-up, verification, login, and changing or resetting a
 * password. A method checks its input lengths, sets a negative result, and replaces it only when
 * the work is done, so an early return already holds the right answer. Refusals by a limit leave
 * as a MethodError instead. Where a credential or a reset code is tested, reserveTry() counts the
 * try beforehand and recordSuccess() reports a right one. authenticate() does this for login(),
 * verify() and changePassword(); codes come from the CodeIssuer and travel to the user through
 * mailCode().
 */
#include "accountmethods.h"

#include "accountstore.h"
#include "codeissuer.h"
#include "credentialhasher.h"
#include "inputlimits.h"
#include "loginthrottle.h"
#include "mailer.h"
#include "mailmessage.h"
#include "methoderror.h"
#include "serverlog.h"
#include "sessionregistry.h"

#include <QDateTime>

namespace {

// How long a notice without a code may wait in the mail queue.
constexpr qint64 kNoticeLifetimeSeconds = 24 * 3600;

// Seconds serve account creation, sessions and mail expiry; the code issuer and the throttle take
// milliseconds from the clock below. Mixing them up would put times off by a factor of 1000.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Used for a new account and for replacing an unverified one, so both take the same fields. The
// password is left out: it is hashed separately and passed beside the details.
AccountDetails detailsOf(const MethodCall &call)
{
    AccountDetails details;
    details.company = call.text("Company");
    details.title = call.text("Title");
    details.firstName = call.text("FirstName");
    details.lastName = call.text("LastName");
    details.email = call.text("LoginEmail");
    details.mobile = call.text("Mobile");
    details.phone = call.text("Phone");
    details.addressLine1 = call.text("AddressLine1");
    details.addressLine2 = call.text("AddressLine2");
    details.city = call.text("City");
    details.county = call.text("County");
    details.postCode = call.text("PostCode");
    details.country = call.text("Country");
    details.userTypeId = call.integer("UserTypeID");
    return details;
}

// Runs before anything is looked up or stored. A text over its limit or a user type such as 0 or 4
// ends the call with an error rather than a false result.
void checkCreateLimits(const MethodCall &call)
{
    for (const char *name :
         {"Company", "Title", "FirstName", "LastName", "Mobile", "Phone", "AddressLine1",
          "AddressLine2", "City", "County", "PostCode", "Country"})
        InputLimits::check(call, name, InputLimits::kAccountText);
    InputLimits::check(call, "LoginEmail", InputLimits::kEmail);
    InputLimits::check(call, "LoginPWD", InputLimits::kCredential);
    const int userType = call.integer("UserTypeID");
    if (userType < 1 || userType > 3)
        throw MethodError{QStringLiteral("UserTypeID must be 1, 2 or 3")};
}

// The hasher reports failure as an empty string. Throwing here keeps that empty string from being
// stored as an account's hash.
QString hashOrFail(const CredentialHasher &hasher, const QString &secret)
{
    const QString hash = hasher.hash(secret);
    if (hash.isEmpty())
        throw MethodError{QStringLiteral("the server could not hash the credential; try again")};
    return hash;
}

} // namespace

AccountMethods::AccountMethods(const ServerServices &services)
    : m_services(services)
{
}

WireTable AccountMethods::emptyLoginTable()
{
    using K = ValueKind;
    // The column order is a contract with login(), which appends its row by position: a column
    // added or moved here has to be added or moved there too.
    return {{{QStringLiteral("FirstName"), K::Text},
             {QStringLiteral("LastName"), K::Text},
             {QStringLiteral("Verified"), K::Boolean},
             {QStringLiteral("Active"), K::Boolean},
             {QStringLiteral("LoginEmail"), K::Text},
             {QStringLiteral("Phone"), K::Text},
             {QStringLiteral("UserID"), K::Integer}},
            {}};
}

// Gives 0 when no account has the address, so that a security log line can be written for unknown
// addresses as well.
int AccountMethods::userIdOf(const QString &email) const
{
    const auto user = m_services.accounts.userByEmail(email);
    return user ? user->id : 0;
}

// Counts the try before its outcome is known, so that parallel requests cannot all slip in ahead
// of the first failure. A wait of 0 or less lets the call go on; a wait of 40 is logged and thrown
// as "try again in 40 seconds". The scope keeps code tries apart from password tries and selects
// the text.
void AccountMethods::reserveTry(const MethodCall &call, const QString &email,
                                LoginThrottle::Scope scope) const
{
    const qint64 wait = m_services.throttle.reserveTry(email, call.peerGroup,
                                                       QDateTime::currentMSecsSinceEpoch(), scope);
    if (wait <= 0)
        return;
    ServerLog::security(QStringLiteral("%1 refused by the login throttle for %2 s")
                            .arg(call.method->shortName())
                            .arg(wait),
                        userIdOf(email), call.peer);
    if (scope == LoginThrottle::Scope::Code)
        throw MethodError{QStringLiteral("Too many code requests or wrong codes for this "
                                         "account from this address; try again in %1 seconds.")
                              .arg(wait)};
    throw MethodError{QStringLiteral("Too many failed logins for this account or address; "
                                     "try again in %1 seconds.")
                          .arg(wait)};
}

// Has to be given the same address and scope as the reserveTry() before it, since the throttle
// finds its counts by these and the peer group.
void AccountMethods::recordSuccess(const MethodCall &call, const QString &email,
                                   LoginThrottle::Scope scope) const
{
    m_services.throttle.recordSuccess(email, call.peerGroup, QDateTime::currentMSecsSinceEpoch(),
                                      scope);
}

// An empty refusal means that the code limits were not reached. Callers ask this before they act
// on the code or the check, as a refused one must change nothing in the account.
void AccountMethods::refuseOverLimit(const MethodCall &call, int userId,
                                     const QString &refusal) const
{
    if (refusal.isEmpty())
        return;
    ServerLog::security(
        QStringLiteral("%1 refused by the account's code limits").arg(call.method->shortName()),
        userId, call.peer);
    throw MethodError{refusal};
}

// Returns true only if the mailer took the message. The validity named in the two texts is fixed
// wording: whoever changes kVerifySeconds or kResetSeconds has to change "24 hours" or "1 hour"
// with it.
bool AccountMethods::mailCode(const QString &to, CodePurpose purpose,
                              const CodeIssuer::Issued &issued) const
{
    if (issued.code.isEmpty())
        return false;
    // A message that cannot go out before its code expires is of no use.
    const qint64 expiresAt =
        nowSeconds() +
        (purpose == CodePurpose::Verify ? CodeIssuer::kVerifySeconds : CodeIssuer::kResetSeconds);
    const bool sent =
        purpose == CodePurpose::Verify
            ? m_services.mailer.send(
                  to, QStringLiteral("Your Morvale Keldrona verification code"),
                  QStringLiteral("Your verification code is %1\n\n"
                                 "Enter it in Morvale Keldrona to activate your account. "
                                 "It is valid for 24 hours.\n\n"
                                 "If you did not sign up, you can ignore this message.")
                      .arg(issued.code),
                  expiresAt, issued.reference)
            : m_services.mailer.send(
                  to, QStringLiteral("Your Morvale Keldrona password reset code"),
                  QStringLiteral("Your password reset code is %1\n\n"
                                 "Enter it in Morvale Keldrona to choose a new password. "
                                 "It is valid for 1 hour.\n\n"
                                 "If you did not ask for a reset, you can ignore this message; "
                                 "your password stays as it is.")
                      .arg(issued.code),
                  expiresAt, issued.reference);
    // Tells the issuer that this code did not get out; the caller sees only false and decides what
    // becomes of the account.
    if (!sent)
        m_services.codes.mailFailed(issued);
    return sent;
}

// Has three outcomes besides a plain false: a new account (UserCreated and UserID set), a verified
// account that already exists (ExistingUser, result true, nothing changed), and an unverified one
// whose details and password are replaced and which gets a fresh code.
void AccountMethods::createNew(MethodCall &call)
{
    checkCreateLimits(call);
    // Every output is set before the first return, so the reply is complete on each path. VCode
    // stays empty: the code goes out by mail and not in the reply.
    call.set("VCode", QString());
    call.set("UserCreated", false);
    call.set("ExistingUser", false);
    call.setResult(false);
    const AccountDetails details = detailsOf(call);
    const QString credential = call.text("LoginPWD");
    if (!MailMessage::isUsableAddress(details.email) || credential.isEmpty())
        return;

    if (const auto existing = m_services.accounts.userByEmail(details.email)) {
        call.set("ExistingUser", true);
        if (existing->verified) {
            call.setResult(true);
            return;
        }
        // Nobody has proven this address yet: the newest sign-up wins, and
        // only the owner of the address receives the code.
        reserveTry(call, details.email, LoginThrottle::Scope::Code);
        // Hashing comes before issuing, so a failed hash uses up no code.
        const QString credentialHash = hashOrFail(m_services.hasher, credential);
        const CodeIssuer::Issued code =
            m_services.codes.issue(existing->id, CodePurpose::Verify, nowMs());
        // Asked before the replacement below: a sign-up over the limit leaves the earlier details
        // and password as they were.
        refuseOverLimit(call, existing->id, code.refusal);
        m_services.accounts.replaceUnverifiedUser(existing->id, details, credentialHash);
        // If the mail fails, the account stays, unlike a newly created one, because it existed
        // before this call.
        call.setResult(mailCode(details.email, CodePurpose::Verify, code));
        return;
    }

    const int userId = m_services.accounts.createUser(
        details, hashOrFail(m_services.hasher, credential), nowSeconds());
    // The lookup above and the insert are separate steps, so two sign-ups can both find no
    // account; createUser() then answers 0 to the later one.
    if (userId == 0) { // signed up on another connection a moment ago
        call.set("ExistingUser", true);
        call.setResult(true);
        return;
    }
    const CodeIssuer::Issued code = m_services.codes.issue(userId, CodePurpose::Verify, nowMs());
    if (!mailCode(details.email, CodePurpose::Verify, code)) {
        // Without its code the new account could not be verified, so it is removed and the address
        // is free for another sign-up.
        m_services.accounts.deleteUser(userId);
        return;
    }
    call.set("UserCreated", true);
    call.set("UserID", userId);
    call.setResult(true);
}

// Needs the password as well as the code, so that a code alone does not activate an account.
// authenticate() has already applied the throttle, which is why reserveTry() is not called here.
void AccountMethods::verify(MethodCall &call)
{
    InputLimits::check(call, "LoginEmail", InputLimits::kEmail);
    InputLimits::check(call, "LoginPWD", InputLimits::kCredential);
    InputLimits::check(call, "VCode", InputLimits::kCode);
    call.setResult(false);
    const QString email = call.text("LoginEmail");
    const auto user = authenticate(call, email, call.text("LoginPWD"));
    if (!user)
        return;
    // A repeated verification spends no code: it just answers whether the account is active.
    if (user->verified) {
        call.setResult(user->active);
        return;
    }
    const CodeIssuer::Check check =
        m_services.codes.redeem(user->id, CodePurpose::Verify, call.text("VCode"), nowMs());
    // The refusal is looked at before the verdict, so that a caller over the limit gets the error
    // with its reason and not a plain false.
    refuseOverLimit(call, user->id, check.refusal);
    if (!check.right) {
        ServerLog::security(QStringLiteral("wrong or spent verification code"), user->id,
                            call.peer);
        return;
    }
    m_services.accounts.activateUser(user->id);
    ServerLog::security(QStringLiteral("account verified"), user->id, call.peer);
    call.setResult(true);
}

// A failed login gets the table with its columns but no rows; a successful one gets exactly one
// row.
void AccountMethods::login(MethodCall &call)
{
    InputLimits::check(call, "uid", InputLimits::kEmail);
    InputLimits::check(call, "pwd", InputLimits::kCredential);
    WireTable table = emptyLoginTable();
    call.setResult(QVariant::fromValue(table));
    const QString email = call.text("uid");
    const auto user = authenticate(call, email, call.text("pwd"));
    if (!user)
        return;
    table.rows.append(QVariantList{user->firstName, user->lastName, user->verified, user->active,
                                   user->email, user->phone, user->id});
    // The result set earlier holds a copy of the empty table, so the appended row shows up only
    // after setting it again.
    call.setResult(QVariant::fromValue(table));
    // An unverified or inactive user still receives the row, whose flags tell the client why, but
    // no session is opened.
    if (user->verified && user->active)
        call.newSession = m_services.sessions.open(user->id, nowSeconds());
}

// Returns the account only if the password fits, and nothing for an unknown address or a wrong
// password, so callers cannot tell the two apart. A throttled try does not return at all:
// reserveTry() throws.
std::optional<UserRecord> AccountMethods::authenticate(const MethodCall &call, const QString &email,
                                                       const QString &credential) const
{
    // Comes before the lookup, so tries on unknown addresses are counted too, and a refused try
    // costs no hashing.
    reserveTry(call, email, LoginThrottle::Scope::Credential);
    const auto user = m_services.accounts.userByEmail(email);
    if (!user || !m_services.hasher.verify(user->credentialHash, credential)) {
        // Hash anyway, so that an unknown address takes as long as a wrong credential.
        if (!user)
            m_services.hasher.verifyNothing(credential);
        ServerLog::security(
            QStringLiteral("%1 with a wrong credential").arg(call.method->shortName()),
            user ? user->id : 0, call.peer);
        return std::nullopt;
    }
    // Reported as soon as the password fits, whether or not the account is verified or active; the
    // callers look at that afterwards.
    recordSuccess(call, email, LoginThrottle::Scope::Credential);
    return user;
}

// Sends a notice and no password. The result is false for an unknown address, otherwise whatever
// the mailer answers; the message goes to the stored address and may wait in the queue for 24
// hours.
void AccountMethods::emailPassword(MethodCall &call)
{
    InputLimits::check(call, "uid", InputLimits::kEmail);
    call.setResult(false);
    const auto user = m_services.accounts.userByEmail(call.text("uid"));
    if (!user)
        return;
    // The server only holds a one-way hash: it can say so, and point to the
    // reset, but it has no password to send.
    call.setResult(m_services.mailer.send(
        user->email, QStringLiteral("Your Morvale Keldrona password"),
        QStringLiteral("Someone asked for the password of your Morvale Keldrona account to be "
                       "sent by e-mail.\n\n"
                       "Morvale Keldrona never stores your password in a form that could be "
                       "sent. To choose a new one, use \"Reset password\" in Morvale Keldrona; "
                       "you will receive a reset code.\n\n"
                       "If you did not ask, you can ignore this message."),
        nowSeconds() + kNoticeLifetimeSeconds));
}

// Asks for two proofs: a session belonging to UserID and the current password. The stored hash
// changes only when both point to the same account.
void AccountMethods::changePassword(MethodCall &call)
{
    InputLimits::check(call, "LoginEmail", InputLimits::kEmail);
    InputLimits::check(call, "LoginPWD", InputLimits::kCredential);
    InputLimits::check(call, "NewPW", InputLimits::kCredential);
    const int userId = call.integer("UserID");
    // The return value is not used, so a missing or foreign session has to end the call by an
    // exception before the password is tried.
    m_services.sessions.require(call.session, userId, nowSeconds());
    call.setResult(false);
    const QString email = call.text("LoginEmail");
    // The credential is checked as at login; the account it opens must be
    // the session's.
    const auto user = authenticate(call, email, call.text("LoginPWD"));
    // The address comes from the caller and may name another account: with a session of user 7 and
    // the right login of user 9, the call ends here with false.
    if (!user || user->id != userId)
        return;
    const QString newCredential = call.text("NewPW");
    if (newCredential.isEmpty())
        return;
    m_services.accounts.setCredentialHash(userId, hashOrFail(m_services.hasher, newCredential));
    // Follows the new hash, so that sessions opened with the old password end once it no longer
    // works; the session making this call goes on.
    m_services.sessions.endAllBut(userId, call.session);
    ServerLog::security(QStringLiteral("password changed; other sessions ended"), userId,
                        call.peer);
    call.setResult(true);
}

// Only asks for a code; the password stays as it is until reset() is called with it.
void AccountMethods::requestReset(MethodCall &call)
{
    InputLimits::check(call, "LoginEmail", InputLimits::kEmail);
    call.setResult(false);
    const QString email = call.text("LoginEmail");
    // Comes before the lookup, so requests for unknown addresses count as well. No recordSuccess()
    // follows, so a request stays counted even when its mail goes out.
    reserveTry(call, email, LoginThrottle::Scope::Code);
    const auto user = m_services.accounts.userByEmail(email);
    if (!user)
        return;
    const CodeIssuer::Issued code = m_services.codes.issue(user->id, CodePurpose::Reset, nowMs());
    refuseOverLimit(call, user->id, code.refusal);
    ServerLog::security(QStringLiteral("password reset code requested"), user->id, call.peer);
    call.setResult(mailCode(user->email, CodePurpose::Reset, code));
}

// Replaces the password of someone who has the mailed code; neither the old password nor a session
// is needed.
void AccountMethods::reset(MethodCall &call)
{
    InputLimits::check(call, "LoginEmail", InputLimits::kEmail);
    InputLimits::check(call, "pwResetVCode", InputLimits::kCode);
    InputLimits::check(call, "newPW", InputLimits::kCredential);
    call.setResult(false);
    const QString email = call.text("LoginEmail");
    const QString newCredential = call.text("newPW");
    // Returns before the try is counted and the code redeemed, so an empty new password costs the
    // user neither.
    if (newCredential.isEmpty())
        return;
    // Shares its scope with requestReset(), so code requests and wrong codes for one address add
    // up in the same count.
    reserveTry(call, email, LoginThrottle::Scope::Code);
    const auto user = m_services.accounts.userByEmail(email);
    if (!user)
        return;
    const CodeIssuer::Check check =
        m_services.codes.redeem(user->id, CodePurpose::Reset, call.text("pwResetVCode"), nowMs());
    refuseOverLimit(call, user->id, check.refusal);
    if (!check.right) {
        ServerLog::security(QStringLiteral("wrong or spent password reset code"), user->id,
                            call.peer);
        return;
    }
    // Only a right code gets here; a wrong one leaves its try counted.
    recordSuccess(call, email, LoginThrottle::Scope::Code);
    m_services.accounts.resetCredential(user->id, hashOrFail(m_services.hasher, newCredential));
    ServerLog::security(QStringLiteral("password reset; all sessions ended"), user->id, call.peer);
    call.setResult(true);
}
