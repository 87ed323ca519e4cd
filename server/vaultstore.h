#pragma once

#include "vaultrecords.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QSqlQuery;

// All storage of the server. Every query is parameterised. Each thread gets
// its own connection to the database; SQLite runs in WAL mode with a busy
// timeout so that readers and the single writer do not block each other.
// Failures throw StoreError. Times are seconds since the epoch (UTC).
class VaultStore
{
public:
    explicit VaultStore(QString databasePath);
    ~VaultStore();
    VaultStore(const VaultStore &) = delete;
    VaultStore &operator=(const VaultStore &) = delete;

    // Opens the database and creates the schema on first start. False with a
    // one-line error text when the database cannot be used.
    bool open(QString *error);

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

    QList<ItemRecord> items(int userId);
    int addItem(int userId, const ItemFields &fields, qint64 now);
    bool updateItem(int itemId, int userId, const ItemFields &fields, qint64 now);
    bool deleteItem(int itemId, int userId);

private:
    QSqlDatabase connection();
    QSqlDatabase openConnection(const QString &name);
    void createSchema(QSqlDatabase &db);
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    static void bindItemTexts(QSqlQuery &query, const ItemFields &fields);
    static ItemFields readItemTexts(const QSqlQuery &query);
    static UserRecord readUser(const QSqlQuery &query);

    QString m_path;
    QString m_connectionPrefix;
};
