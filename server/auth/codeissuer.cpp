/*
 * Issues random codes and redeems them, with the limits counted in the CodeLimitStore and the code
 * hashes kept in the AccountStore. Both paths take an event before the slow hashing; it is given
 * back when hashing or mailing fails, or when the redeemed code was right. Times arrive in
 * milliseconds, but the AccountStore is given seconds.
 */
#include "codeissuer.h"

#include "accountstore.h"
#include "credentialhasher.h"

#include <sodium.h>

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

QString minutesRoundedUp(qint64 ms)
{
    // Rounding up keeps the message from naming too short a wait: 60000 ms gives 1 minute, 60001
    // ms gives 2.
    return QString::number((ms + 60 * 1000 - 1) / (60 * 1000));
}

} // namespace

CodeIssuer::CodeIssuer(AccountStore &store, CodeLimitStore &limits, const CredentialHasher &hasher)
    : m_store(store)
    , m_limits(limits)
    , m_hasher(hasher)
{
}

QString CodeIssuer::randomCode()
{
    // Padded to six digits, so a drawn 42 becomes 000042.
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

CodeIssuer::Issued CodeIssuer::issue(int userId, CodePurpose purpose, qint64 nowMs)
{
    const CodeLimitStore::Take mail =
        m_limits.take(userId, CodeLimitStore::Kind::Mail, nowMs,
                      {{kHourMs, kMailsPerHour}, {kDayMs, kMailsPerDay}});
    if (mail.eventId == 0)
        return {{},
                {},
                0,
                QStringLiteral("Too many codes were sent for this account; try again in %1 "
                               "minutes.")
                    .arg(minutesRoundedUp(mail.waitMs))};
    Issued issued{randomCode(), {}, mail.eventId, {}};
    issued.reference = m_hasher.hash(issued.code);
    // Returning before putCode leaves the stored code as it was. The empty result has no refusal,
    // which sets it apart from a spent limit.
    if (issued.reference.isEmpty()) {
        mailFailed(issued);
        return {};
    }
    const qint64 lifetime = purpose == CodePurpose::Verify ? kVerifySeconds : kResetSeconds;
    m_store.putCode(userId, purpose, issued.reference, nowMs / 1000 + lifetime, kAttempts);
    return issued;
}

void CodeIssuer::mailFailed(const Issued &issued)
{
    if (issued.mailEventId != 0)
        m_limits.giveBack(issued.mailEventId);
}

CodeIssuer::Check CodeIssuer::redeem(int userId, CodePurpose purpose, const QString &code,
                                     qint64 nowMs)
{
    // Counted as wrong before the slow check, so that attempts sent at once
    // cannot pass the limit; a right one is given back.
    const CodeLimitStore::Take miss = m_limits.take(userId, CodeLimitStore::Kind::WrongAttempt,
                                                    nowMs, {{kDayMs, kWrongAttemptsPerDay}});
    if (miss.eventId == 0)
        return {false, QStringLiteral("Too many wrong codes for this account; try again in %1 "
                                      "minutes.")
                           .arg(minutesRoundedUp(miss.waitMs))};
    const auto attempt = m_store.takeCodeAttempt(userId, purpose, nowMs / 1000);
    // With no attempt to take, the wrong attempt counted above stays counted.
    if (!attempt)
        return {};
    if (m_hasher.verify(attempt->codeHash, code)) {
        m_limits.giveBack(miss.eventId);
        return {true, {}};
    }
    if (attempt->attemptsLeft <= 0)
        m_store.dropCode(userId, purpose, attempt->codeHash);
    return {};
}
