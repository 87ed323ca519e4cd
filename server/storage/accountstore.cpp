#include "accountstore.h"

#include "statementrunner.h"
#include "storeerror.h"
#include "writetransaction.h"

#include <QSqlQuery>

namespace {

const QString kUserColumns =
    QStringLiteral("id, email, credential_hash, first_name, last_name, phone, verified, active");

QString purposeKey(CodePurpose purpose)
{
    return purpose == CodePurpose::Verify ? QStringLiteral("verify") : QStringLiteral("reset");
}

QString emailKey(const QString &email)
{
    return email.toCaseFolded();
}

QVariantList detailValues(const AccountDetails &details)
{
    return {details.email,        emailKey(details.email), details.company,   details.title,
            details.firstName,    details.lastName,        details.mobile,    details.phone,
            details.addressLine1, details.addressLine2,    details.city,      details.county,
            details.postCode,     details.country,         details.userTypeId};
}

} // namespace

AccountStore::AccountStore(StatementRunner &sql)
    : m_sql(sql)
{
}

UserRecord AccountStore::readUser(const QSqlQuery &query)
{
    UserRecord user;
    user.id = query.value(0).toInt();
    user.email = query.value(1).toString();
    user.credentialHash = query.value(2).toString();
    user.firstName = query.value(3).toString();
    user.lastName = query.value(4).toString();
    user.phone = query.value(5).toString();
    user.verified = query.value(6).toInt() != 0;
    user.active = query.value(7).toInt() != 0;
    return user;
}

std::optional<UserRecord> AccountStore::userByEmail(const QString &email)
{
    QSqlQuery query =
        m_sql.run(QStringLiteral("SELECT %1 FROM users WHERE email_key = ?").arg(kUserColumns),
                  {emailKey(email)});
    if (!query.next())
        return std::nullopt;
    return readUser(query);
}

std::optional<UserRecord> AccountStore::userById(int userId)
{
    QSqlQuery query =
        m_sql.run(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kUserColumns), {userId});
    if (!query.next())
        return std::nullopt;
    return readUser(query);
}

int AccountStore::createUser(const AccountDetails &details, const QString &credentialHash,
                             qint64 now)
{
    QSqlQuery inserted =
        m_sql.run(QStringLiteral("INSERT INTO users (email, email_key, company, title, first_name, "
                                 "last_name, mobile, phone, address_line1, address_line2, city, "
                                 "county, post_code, country, user_type_id, credential_hash, "
                                 "created_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT (email_key) DO NOTHING RETURNING id"),
                  detailValues(details) + QVariantList{credentialHash, now});
    return inserted.next() ? inserted.value(0).toInt() : 0;
}

void AccountStore::replaceUnverifiedUser(int userId, const AccountDetails &details,
                                         const QString &credentialHash)
{
    m_sql.run(QStringLiteral("UPDATE users SET email = ?, email_key = ?, company = ?, title = ?, "
                             "first_name = ?, last_name = ?, mobile = ?, phone = ?, "
                             "address_line1 = ?, address_line2 = ?, city = ?, county = ?, "
                             "post_code = ?, country = ?, user_type_id = ?, credential_hash = ? "
                             "WHERE id = ? AND verified = 0"),
              detailValues(details) + QVariantList{credentialHash, userId});
}

void AccountStore::deleteUser(int userId)
{
    m_sql.run(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
}

void AccountStore::activateUser(int userId)
{
    WriteTransaction transaction(m_sql);
    m_sql.run(QStringLiteral("UPDATE users SET verified = 1, active = 1 WHERE id = ?"), {userId});
    m_sql.run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"),
              {userId, purposeKey(CodePurpose::Verify)});
    transaction.commit();
}

void AccountStore::setCredentialHash(int userId, const QString &credentialHash)
{
    m_sql.run(QStringLiteral("UPDATE users SET credential_hash = ? WHERE id = ?"),
              {credentialHash, userId});
}

void AccountStore::resetCredential(int userId, const QString &credentialHash)
{
    WriteTransaction transaction(m_sql);
    m_sql.run(QStringLiteral("UPDATE users SET credential_hash = ? WHERE id = ?"),
              {credentialHash, userId});
    m_sql.run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"),
              {userId, purposeKey(CodePurpose::Reset)});
    m_sql.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
    transaction.commit();
}

void AccountStore::putCode(int userId, CodePurpose purpose, const QString &codeHash,
                           qint64 expiresAt, int attempts)
{
    m_sql.run(QStringLiteral("INSERT INTO codes (user_id, purpose, code_hash, expires_at, "
                             "attempts_left) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT (user_id, purpose) DO UPDATE SET "
                             "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
                             "attempts_left = excluded.attempts_left"),
              {userId, purposeKey(purpose), codeHash, expiresAt, attempts});
}

std::optional<CodeAttempt> AccountStore::takeCodeAttempt(int userId, CodePurpose purpose,
                                                         qint64 now)
{
    WriteTransaction transaction(m_sql);
    QSqlQuery spent =
        m_sql.run(QStringLiteral("UPDATE codes SET attempts_left = attempts_left - 1 "
                                 "WHERE user_id = ? AND purpose = ? AND attempts_left > 0 "
                                 "AND expires_at > ?"),
                  {userId, purposeKey(purpose), now});
    if (spent.numRowsAffected() != 1) {
        transaction.commit();
        return std::nullopt;
    }
    QSqlQuery code = m_sql.run(QStringLiteral("SELECT code_hash, attempts_left FROM codes "
                                              "WHERE user_id = ? AND purpose = ?"),
                               {userId, purposeKey(purpose)});
    if (!code.next())
        throw StoreError("a code vanished inside its transaction");
    const CodeAttempt attempt{code.value(0).toString(), code.value(1).toInt()};
    code.finish();
    transaction.commit();
    return attempt;
}

void AccountStore::dropCode(int userId, CodePurpose purpose, const QString &codeHash)
{
    m_sql.run(
        QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ? AND code_hash = ?"),
        {userId, purposeKey(purpose), codeHash});
}
