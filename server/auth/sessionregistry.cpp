/*
 * Opens, checks and ends login sessions. The plain token goes to the caller of open, while the
 * store is handed its hash, and later calls hash the token again to find the session. Times are in
 * seconds.
 */
#include "sessionregistry.h"

#include "methoderror.h"
#include "protocol.h"
#include "sessionstore.h"

#include <sodium.h>

namespace {
constexpr size_t kTokenBytes = 32;
}

SessionRegistry::SessionRegistry(SessionStore &store)
    : m_store(store)
{
}

// Needs no salt or slow hash, since tokens made by open hold 32 random bytes; equal tokens must
// give equal hashes for the lookup to work.
QByteArray SessionRegistry::tokenHash(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(bytes.data()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

QString SessionRegistry::open(int userId, qint64 now)
{
    QByteArray raw(kTokenBytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), kTokenBytes);
    const QString token = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_store.addSession(tokenHash(token), userId, now);
    return token;
}

std::optional<int> SessionRegistry::userOf(const QString &token, qint64 now)
{
    if (token.isEmpty())
        return std::nullopt;
    // The second argument is the idle cutoff: with now at 100000 it is 13600.
    return m_store.sessionUser(tokenHash(token), now - kIdleSeconds, now);
}

void SessionRegistry::require(const QString &token, int userId, qint64 now)
{
    const auto owner = userOf(token, now);
    // Only this error carries the session-ended code, which tells it apart from a user mismatch.
    if (!owner)
        throw MethodError{QLatin1StringView(Wire::kSessionEndedText),
                          QLatin1StringView(Wire::kSessionEndedCode)};
    if (*owner != userId)
        throw MethodError{
            QStringLiteral("the session belongs to another user than UserID %1").arg(userId)};
}

void SessionRegistry::end(const QString &token)
{
    if (!token.isEmpty())
        m_store.endSession(tokenHash(token));
}

void SessionRegistry::endAllBut(int userId, const QString &keptToken)
{
    // An empty token is passed on as an empty hash, since hashing it would yield an
    // ordinary-looking digest.
    m_store.endSessions(userId, keptToken.isEmpty() ? QByteArray() : tokenHash(keptToken));
}
