#pragma once

#include "databaselocation.h"
#include "fieldcipher.h"
#include "textsealer.h"
#include "vaultrecords.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FieldRotator;
struct SqlDialect;
class QSqlQuery;

// All storage of the server, on SQLite or PostgreSQL with the same queries.
// Every query is parameterised. Each thread gets its own connection to the
// database; SQLite runs in WAL mode with a busy timeout so that readers and
// the single writer do not block each other. Nothing that instances sharing
// a database must agree on is kept in memory.
// Failures throw StoreError. Times are seconds since the epoch (UTC).
// Entry texts are stored sealed with the vault key (see useCipher()); until a
// cipher is set the entry methods refuse to run.
class VaultStore
{
public:
    explicit VaultStore(DatabaseLocation location);
    ~VaultStore();
    VaultStore(const VaultStore &) = delete;
    VaultStore &operator=(const VaultStore &) = delete;

    // Opens the database, creates the schema on first start and migrates an
    // older one. False with a one-line error text when the database cannot be
    // used.
    bool open(QString *error);
    // Whether entry texts were ever sealed here: the database holds a key
    // check, a known value sealed with the vault key.
    bool holdsKeyCheck();
    // Seals and opens entry texts with this cipher from now on. The first use
    // stores the key check; later uses require the cipher to open it. False
    // with a one-line reason when it does not open or cannot be stored.
    bool useCipher(FieldCipher cipher, QString *error);
    // Seals and opens texts with this from now on, without a key check: for
    // programs that measure the store with another form of the texts.
    void useSealer(std::unique_ptr<const TextSealer> sealer);
    // Re-seals the key check and every entry text under the rotator's new key
    // in one transaction. The number of entries, or nothing (and no change at
    // all) with a one-line reason when any value does not open, the database
    // fails, or other servers are connected to the database (PostgreSQL).
    std::optional<int> rotateKey(const FieldRotator &rotator, QString *error);

    std::optional<UserRecord> userByEmail(const QString &email);
    std::optional<UserRecord> userById(int userId);
    // The new user's identifier, or 0 when the e-mail is already taken.
    int createUser(const AccountDetails &details, const QString &credentialHash, qint64 now);
    void replaceUnverifiedUser(int userId, const AccountDetails &details,
                               const QString &credentialHash);
    void deleteUser(int userId);
    // Marks the account verified and active and voids its verification code.
    void activateUser(int userId);
    void setCredentialHash(int userId, const QString &credentialHash);
    // Sets the credential, voids the reset code and ends every session.
    void resetCredential(int userId, const QString &credentialHash);

    void putCode(int userId, CodePurpose purpose, const QString &codeHash, qint64 expiresAt,
                 int attempts);
    // Spends one attempt of a live code; nothing when there is none left.
    std::optional<CodeAttempt> takeCodeAttempt(int userId, CodePurpose purpose, qint64 now);
    void dropCode(int userId, CodePurpose purpose);

    void addSession(const QByteArray &tokenHash, int userId, qint64 now);
    // The session's user when it was used at or after idleCutoff; marks it used.
    std::optional<int> sessionUser(const QByteArray &tokenHash, qint64 idleCutoff, qint64 now);
    // Ends the user's sessions, except the one given (may be empty).
    void endSessions(int userId, const QByteArray &keepTokenHash = {});
    // Ends the one session with that token hash; nothing when there is none.
    void endSession(const QByteArray &tokenHash);

    // The login throttle's counts for one account and client address, and for
    // the account; rows not yet made read as their defaults.
    LoginCounts loginCounts(const QString &pairKey, const QString &accountKey);
    // Changes both counts in one transaction that holds them until it ends.
    void changeLoginCounts(const QString &pairKey, const QString &accountKey,
                           const std::function<void(LoginCounts &)> &change);
    // A right credential: the pair's failures are cleared, its success recorded.
    void putLoginSuccess(const QString &pairKey, qint64 nowMs);
    // Drops pairs without a failure or success since those times, and
    // accounts whose spent failures have all been earned back by now.
    void forgetLoginCounts(qint64 failedBeforeMs, qint64 succeededBeforeMs, qint64 nowMs);

    // The user's entries in the order they were made. An entry whose texts do
    // not open (wrong key, or values moved from another row) is logged and
    // left out; its stored form is never passed on.
    QList<ItemRecord> items(int userId);
    int addItem(int userId, const ItemFields &fields, qint64 now);
    bool updateItem(int itemId, int userId, const ItemFields &fields, qint64 now);
    bool deleteItem(int itemId, int userId);

    // The mail queue: a message is durable once queueMail() returns. Its body
    // is sealed with the vault key.
    qint64 queueMail(const QueuedMail &mail, qint64 now);
    // Takes the oldest message due for delivery: it is not due again for
    // claimSeconds, here or on another instance. Messages past their expiry,
    // or whose body no longer opens (the key was rotated), are dropped on the
    // way and logged.
    std::optional<QueuedMail> nextDueMail(qint64 now, qint64 claimSeconds);
    // When the next queued message falls due; nothing when the queue is empty.
    std::optional<qint64> nextMailDueAt();
    void mailDelivered(qint64 mailId);
    void mailDeferred(qint64 mailId, int attempts, qint64 nextAttemptAt);

private:
    const SqlDialect &dialect() const;
    QSqlDatabase connection();
    QSqlDatabase openConnection(const QString &name);
    void createSchema(QSqlDatabase &db);
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    void refuseWhileOtherServersConnected();
    static QVariantList itemTextValues(const ItemFields &fields);
    static ItemFields readItemTexts(const QSqlQuery &query);
    ItemFields sealTexts(int userId, int itemId, const ItemFields &fields) const;
    std::optional<ItemFields> openTexts(int userId, int itemId, const ItemFields &stored,
                                        QString *error) const;
    void storeTexts(int itemId, const ItemFields &sealed);
    std::optional<QString> storedKeyCheck(const QString &lock = {});
    LoginCounts loginCounts(const QString &pairKey, const QString &accountKey, const QString &lock);
    void requireKeyUnchanged();
    void rotateItems(const FieldRotator &rotator, int *count);
    static UserRecord readUser(const QSqlQuery &query);

    DatabaseLocation m_location;
    QString m_connectionPrefix;
    const TextSealer &sealer() const;

    std::unique_ptr<const TextSealer> m_sealer;
    QString m_keyCheck; // as stored when the cipher was set; empty without one
};
