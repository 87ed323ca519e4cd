#pragma once

#include "vaultrecords.h"

#include <QString>
#include <optional>

class QSqlQuery;
class StatementRunner;

// Accounts and the codes mailed to verify them and to reset their
// credentials. E-mail addresses are found regardless of letter case.
class AccountStore
{
public:
    explicit AccountStore(StatementRunner &sql);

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
    // Voids that code only: one issued since stays.
    void dropCode(int userId, CodePurpose purpose, const QString &codeHash);

private:
    static UserRecord readUser(const QSqlQuery &query);

    StatementRunner &m_sql;
};
