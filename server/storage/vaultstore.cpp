#include "vaultstore.h"

#include "ciphersealer.h"
#include "fieldrotator.h"
#include "itemtexts.h"
#include "schemamigrations.h"
#include "serverlog.h"
#include "sqldialect.h"
#include "storeerror.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <libpq-fe.h>

namespace {

// Marking a session as used is a write; once a minute per session is enough.
constexpr qint64 kSessionTouchSeconds = 60;

// Mail bodies hold codes; they are sealed like entry texts, bound to their row.
FieldBinding mailBodyBinding(qint64 mailId)
{
    return {0, mailId, QStringLiteral("mail_body")};
}

// The key check: a known text sealed with the vault key at first start, so
// that a wrong key is caught before anything is served or written. User ids
// start at 1, so its binding is never that of an entry text.
const QString kKeyCheckText = QStringLiteral("keldrona vault key check");
const FieldBinding kKeyCheckBinding{0, 0, QStringLiteral("key_check")};

const QString kUserColumns =
    QStringLiteral("id, email, credential_hash, first_name, last_name, phone, verified, active");

// Connections of the current thread, closed when the thread ends.
struct ThreadConnections
{
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : std::as_const(names)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

QThreadStorage<ThreadConnections *> &threadConnections()
{
    static QThreadStorage<ThreadConnections *> storage;
    return storage;
}

// Qt keeps a PostgreSQL connection "open" after the server has dropped it
// (restart, fail-over, network); libpq knows.
bool brokenPostgresConnection(const QSqlDatabase &db)
{
    if (db.driverName() != QStringLiteral("QPSQL"))
        return false;
    const QVariant handle = db.driver()->handle();
    auto *connection = handle.isValid() ? *static_cast<PGconn *const *>(handle.data()) : nullptr;
    return connection && PQstatus(connection) == CONNECTION_BAD;
}

QString purposeKey(CodePurpose purpose)
{
    return purpose == CodePurpose::Verify ? QStringLiteral("verify") : QStringLiteral("reset");
}

QString emailKey(const QString &email)
{
    return email.toCaseFolded();
}

QString sqlFailure(const QSqlError &error, const QString &sql)
{
    return QStringLiteral("%1 (in: %2)").arg(error.text(), sql.left(60));
}

// Begins as the dialect says; rolled back unless committed.
class WriteTransaction
{
public:
    WriteTransaction(const QSqlDatabase &db, const SqlDialect &dialect)
        : m_db(db)
    {
        exec(dialect.beginWrite);
    }
    ~WriteTransaction()
    {
        if (!m_done)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    void commit()
    {
        exec(QStringLiteral("COMMIT"));
        m_done = true;
    }

private:
    void exec(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    }

    QSqlDatabase m_db;
    bool m_done = false;
};

QVariantList detailValues(const AccountDetails &details)
{
    return {details.email,        emailKey(details.email), details.company,   details.title,
            details.firstName,    details.lastName,        details.mobile,    details.phone,
            details.addressLine1, details.addressLine2,    details.city,      details.county,
            details.postCode,     details.country,         details.userTypeId};
}

} // namespace

VaultStore::VaultStore(DatabaseLocation location)
    : m_location(std::move(location))
{
    static QAtomicInt instances;
    m_connectionPrefix = QStringLiteral("vault-%1-").arg(instances.fetchAndAddRelaxed(1));
}

VaultStore::~VaultStore()
{
    ThreadConnections *mine = threadConnections().localData();
    if (!mine)
        return;
    const QString name = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    if (mine->names.removeAll(name) > 0) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

bool VaultStore::open(QString *error)
{
    try {
        QSqlDatabase db = connection();
        createSchema(db);
        return true;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("cannot use database %1: %2")
                     .arg(m_location.displayName(), QString::fromStdString(failure.what()));
        return false;
    }
}

bool VaultStore::holdsKeyCheck()
{
    return storedKeyCheck().has_value();
}

std::optional<QString> VaultStore::storedKeyCheck(const QString &lock)
{
    QSqlQuery query = run(QStringLiteral("SELECT value FROM meta WHERE key = 'key_check'") + lock);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool VaultStore::useCipher(FieldCipher cipher, QString *error)
{
    try {
        WriteTransaction transaction(connection(), dialect());
        // Two servers starting at once with different keys: the first check
        // stored wins, and the other server's key then fails to open it.
        run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('key_check', ?) "
                           "ON CONFLICT (key) DO NOTHING"),
            {cipher.encrypt(kKeyCheckBinding, kKeyCheckText)});
        const std::optional<QString> stored = storedKeyCheck();
        if (!stored)
            throw StoreError("the key check vanished inside its transaction");
        QString reason;
        const std::optional<QString> opened = cipher.decrypt(kKeyCheckBinding, *stored, &reason);
        if (opened != kKeyCheckText) {
            *error = QStringLiteral("the key does not open database %1 (%2); it is not the key "
                                    "its entries were sealed with")
                         .arg(m_location.displayName(),
                              opened ? QStringLiteral("wrong key check text") : reason);
            return false;
        }
        transaction.commit();
        m_keyCheck = *stored;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("cannot use database %1: %2")
                     .arg(m_location.displayName(), QString::fromStdString(failure.what()));
        return false;
    }
    m_sealer = std::make_unique<CipherSealer>(std::move(cipher));
    return true;
}

void VaultStore::useSealer(std::unique_ptr<const TextSealer> sealer)
{
    m_sealer = std::move(sealer);
    m_keyCheck.clear();
}

const TextSealer &VaultStore::sealer() const
{
    if (!m_sealer)
        throw StoreError("no vault key is set");
    return *m_sealer;
}

std::optional<int> VaultStore::rotateKey(const FieldRotator &rotator, QString *error)
{
    try {
        refuseWhileOtherServersConnected();
        WriteTransaction transaction(connection(), dialect());
        const std::optional<QString> check = storedKeyCheck();
        if (!check)
            throw StoreError("the database holds no key check; start the server once first");
        QString reason;
        const std::optional<QString> resealed = rotator.rotate(kKeyCheckBinding, *check, &reason);
        if (!resealed)
            throw StoreError(QStringLiteral("the old key does not open the key check (%1)")
                                 .arg(reason)
                                 .toStdString());
        run(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'key_check'"), {*resealed});
        int count = 0;
        rotateItems(rotator, &count);
        transaction.commit();
        return count;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("key rotation of database %1 failed, nothing was changed: %2")
                     .arg(m_location.displayName(), QString::fromStdString(failure.what()));
        return std::nullopt;
    }
}

// A server still running would go on sealing with the old key until it
// noticed. On one machine that is the operator's to avoid (the server then
// refuses to write); with several instances on PostgreSQL the database can
// tell, since each names itself there.
void VaultStore::refuseWhileOtherServersConnected()
{
    if (m_location.engine() != DatabaseLocation::Engine::PostgreSQL)
        return;
    QSqlQuery others = run(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND application_name = 'keldrona-server' AND pid <> pg_backend_pid()"));
    const int count = others.next() ? others.value(0).toInt() : 0;
    if (count > 0)
        throw StoreError(QStringLiteral("%1 connections of other keldrona-server instances are "
                                        "open; stop every instance first")
                             .arg(count)
                             .toStdString());
}

void VaultStore::rotateItems(const FieldRotator &rotator, int *count)
{
    struct Row
    {
        int id;
        int userId;
        ItemFields stored;
    };
    QList<Row> rows;
    QSqlQuery query = run(QStringLiteral("SELECT title, login_account, login_pass, web_url, note, "
                                         "id, user_id FROM items ORDER BY id"));
    while (query.next())
        rows.append({query.value(5).toInt(), query.value(6).toInt(), readItemTexts(query)});
    query.finish();
    const ItemTexts::Transform transform = [&rotator](const FieldBinding &binding,
                                                      const QString &stored, QString *reason) {
        return rotator.rotate(binding, stored, reason);
    };
    for (const Row &row : std::as_const(rows)) {
        QString reason;
        const std::optional<ItemFields> resealed =
            ItemTexts::apply(row.userId, row.id, row.stored, transform, &reason);
        if (!resealed)
            throw StoreError(reason.toStdString());
        storeTexts(row.id, *resealed);
    }
    *count = int(rows.size());
}

const SqlDialect &VaultStore::dialect() const
{
    return SqlDialect::of(m_location.engine());
}

QSqlDatabase VaultStore::connection()
{
    if (!threadConnections().hasLocalData())
        threadConnections().setLocalData(new ThreadConnections);
    const QString name = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid() && db.isOpen() && !brokenPostgresConnection(db))
        return db;
    db.close();
    return openConnection(name);
}

QSqlDatabase VaultStore::openConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : m_location.addConnection(name);
    if (!threadConnections().localData()->names.contains(name))
        threadConnections().localData()->names.append(name);
    if (!db.open())
        throw StoreError(db.lastError().text().toStdString());
    for (const QString &statement : m_location.connectionSetup()) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw StoreError(query.lastError().text().toStdString());
    }
    return db;
}

// Instances starting at once take turns: the first migrates, the others
// find the latest version.
void VaultStore::createSchema(QSqlDatabase &db)
{
    WriteTransaction transaction(db, dialect());
    if (!dialect().lockSchema.isEmpty())
        run(dialect().lockSchema);
    run(SchemaMigrations::metaTable());
    QSqlQuery version = run(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'"));
    const int found = version.next() ? version.value(0).toInt() : 0;
    version.finish();
    QString reason;
    const std::optional<QStringList> steps =
        SchemaMigrations::statementsFrom(found, dialect(), &reason);
    if (!steps)
        throw StoreError(reason.toStdString());
    for (const QString &statement : *steps)
        run(statement);
    run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema_version', ?) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
        {QString::number(SchemaMigrations::latestVersion())});
    transaction.commit();
}

// Statements without values run as they are: PostgreSQL prepares only
// queries and changes of rows, not the schema's statements.
QSqlQuery VaultStore::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(connection());
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
        return query;
    }
    if (!query.prepare(sql))
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw StoreError(sqlFailure(query.lastError(), sql).toStdString());
    return query;
}

UserRecord VaultStore::readUser(const QSqlQuery &query)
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

std::optional<UserRecord> VaultStore::userByEmail(const QString &email)
{
    QSqlQuery query =
        run(QStringLiteral("SELECT %1 FROM users WHERE email_key = ?").arg(kUserColumns),
            {emailKey(email)});
    if (!query.next())
        return std::nullopt;
    return readUser(query);
}

std::optional<UserRecord> VaultStore::userById(int userId)
{
    QSqlQuery query =
        run(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kUserColumns), {userId});
    if (!query.next())
        return std::nullopt;
    return readUser(query);
}

int VaultStore::createUser(const AccountDetails &details, const QString &credentialHash, qint64 now)
{
    QSqlQuery inserted =
        run(QStringLiteral("INSERT INTO users (email, email_key, company, title, first_name, "
                           "last_name, mobile, phone, address_line1, address_line2, city, county, "
                           "post_code, country, user_type_id, credential_hash, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (email_key) DO NOTHING RETURNING id"),
            detailValues(details) + QVariantList{credentialHash, now});
    return inserted.next() ? inserted.value(0).toInt() : 0;
}

void VaultStore::replaceUnverifiedUser(int userId, const AccountDetails &details,
                                       const QString &credentialHash)
{
    run(QStringLiteral("UPDATE users SET email = ?, email_key = ?, company = ?, title = ?, "
                       "first_name = ?, last_name = ?, mobile = ?, phone = ?, "
                       "address_line1 = ?, address_line2 = ?, city = ?, county = ?, "
                       "post_code = ?, country = ?, user_type_id = ?, credential_hash = ? "
                       "WHERE id = ? AND verified = 0"),
        detailValues(details) + QVariantList{credentialHash, userId});
}

void VaultStore::deleteUser(int userId)
{
    run(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
}

void VaultStore::activateUser(int userId)
{
    WriteTransaction transaction(connection(), dialect());
    run(QStringLiteral("UPDATE users SET verified = 1, active = 1 WHERE id = ?"), {userId});
    run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"),
        {userId, purposeKey(CodePurpose::Verify)});
    transaction.commit();
}

void VaultStore::setCredentialHash(int userId, const QString &credentialHash)
{
    run(QStringLiteral("UPDATE users SET credential_hash = ? WHERE id = ?"),
        {credentialHash, userId});
}

void VaultStore::resetCredential(int userId, const QString &credentialHash)
{
    WriteTransaction transaction(connection(), dialect());
    run(QStringLiteral("UPDATE users SET credential_hash = ? WHERE id = ?"),
        {credentialHash, userId});
    run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"),
        {userId, purposeKey(CodePurpose::Reset)});
    run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
    transaction.commit();
}

void VaultStore::putCode(int userId, CodePurpose purpose, const QString &codeHash, qint64 expiresAt,
                         int attempts)
{
    run(QStringLiteral("INSERT INTO codes (user_id, purpose, code_hash, expires_at, "
                       "attempts_left) VALUES (?, ?, ?, ?, ?) "
                       "ON CONFLICT (user_id, purpose) DO UPDATE SET "
                       "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
                       "attempts_left = excluded.attempts_left"),
        {userId, purposeKey(purpose), codeHash, expiresAt, attempts});
}

std::optional<CodeAttempt> VaultStore::takeCodeAttempt(int userId, CodePurpose purpose, qint64 now)
{
    WriteTransaction transaction(connection(), dialect());
    QSqlQuery spent = run(QStringLiteral("UPDATE codes SET attempts_left = attempts_left - 1 "
                                         "WHERE user_id = ? AND purpose = ? AND attempts_left > 0 "
                                         "AND expires_at > ?"),
                          {userId, purposeKey(purpose), now});
    if (spent.numRowsAffected() != 1) {
        transaction.commit();
        return std::nullopt;
    }
    QSqlQuery code = run(QStringLiteral("SELECT code_hash, attempts_left FROM codes "
                                        "WHERE user_id = ? AND purpose = ?"),
                         {userId, purposeKey(purpose)});
    if (!code.next())
        throw StoreError("a code vanished inside its transaction");
    const CodeAttempt attempt{code.value(0).toString(), code.value(1).toInt()};
    code.finish();
    transaction.commit();
    return attempt;
}

void VaultStore::dropCode(int userId, CodePurpose purpose)
{
    run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"),
        {userId, purposeKey(purpose)});
}

void VaultStore::addSession(const QByteArray &tokenHash, int userId, qint64 now)
{
    run(QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, last_used) "
                       "VALUES (?, ?, ?, ?)"),
        {QString::fromLatin1(tokenHash), userId, now, now});
}

std::optional<int> VaultStore::sessionUser(const QByteArray &tokenHash, qint64 idleCutoff,
                                           qint64 now)
{
    const QString key = QString::fromLatin1(tokenHash);
    QSqlQuery query =
        run(QStringLiteral("SELECT user_id, last_used FROM sessions WHERE token_hash = ?"), {key});
    if (!query.next())
        return std::nullopt;
    const int userId = query.value(0).toInt();
    const qint64 lastUsed = query.value(1).toLongLong();
    query.finish();
    if (lastUsed < idleCutoff) {
        run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {key});
        return std::nullopt;
    }
    if (lastUsed < now - kSessionTouchSeconds)
        run(QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ?"), {now, key});
    return userId;
}

void VaultStore::endSessions(int userId, const QByteArray &keepTokenHash)
{
    run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?"),
        {userId, QString::fromLatin1(keepTokenHash)});
}

void VaultStore::endSession(const QByteArray &tokenHash)
{
    run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"),
        {QString::fromLatin1(tokenHash)});
}

LoginCounts VaultStore::loginCounts(const QString &pairKey, const QString &accountKey,
                                    const QString &lock)
{
    LoginCounts counts;
    QSqlQuery pair = run(QStringLiteral("SELECT failures, last_failure_ms, held_until_ms, "
                                        "last_success_ms FROM login_pairs WHERE pair_key = ?") +
                             lock,
                         {pairKey});
    if (pair.next())
        counts.pair = {pair.value(0).toInt(), pair.value(1).toLongLong(),
                       pair.value(2).toLongLong(), pair.value(3).toLongLong()};
    pair.finish();
    QSqlQuery account = run(QStringLiteral("SELECT spent_ms, updated_ms FROM login_accounts "
                                           "WHERE account_key = ?") +
                                lock,
                            {accountKey});
    if (account.next())
        counts.account = {account.value(0).toLongLong(), account.value(1).toLongLong()};
    return counts;
}

LoginCounts VaultStore::loginCounts(const QString &pairKey, const QString &accountKey)
{
    return loginCounts(pairKey, accountKey, QString());
}

// The rows are made first, so that there is always a row to hold: instances
// counting the same pair at once then take turns and lose no failure.
void VaultStore::changeLoginCounts(const QString &pairKey, const QString &accountKey,
                                   const std::function<void(LoginCounts &)> &change)
{
    WriteTransaction transaction(connection(), dialect());
    run(QStringLiteral("INSERT INTO login_pairs (pair_key) VALUES (?) "
                       "ON CONFLICT (pair_key) DO NOTHING"),
        {pairKey});
    run(QStringLiteral("INSERT INTO login_accounts (account_key) VALUES (?) "
                       "ON CONFLICT (account_key) DO NOTHING"),
        {accountKey});
    LoginCounts counts = loginCounts(pairKey, accountKey, dialect().lockRows);
    change(counts);
    run(QStringLiteral("UPDATE login_pairs SET failures = ?, last_failure_ms = ?, "
                       "held_until_ms = ?, last_success_ms = ? WHERE pair_key = ?"),
        {counts.pair.failures, counts.pair.lastFailureMs, counts.pair.heldUntilMs,
         counts.pair.lastSuccessMs, pairKey});
    run(QStringLiteral("UPDATE login_accounts SET spent_ms = ?, updated_ms = ? "
                       "WHERE account_key = ?"),
        {counts.account.spentMs, counts.account.updatedMs, accountKey});
    transaction.commit();
}

void VaultStore::putLoginSuccess(const QString &pairKey, qint64 nowMs)
{
    run(QStringLiteral("INSERT INTO login_pairs (pair_key, last_success_ms) VALUES (?, ?) "
                       "ON CONFLICT (pair_key) DO UPDATE SET failures = 0, last_failure_ms = 0, "
                       "held_until_ms = 0, last_success_ms = excluded.last_success_ms"),
        {pairKey, nowMs});
}

void VaultStore::forgetLoginCounts(qint64 failedBeforeMs, qint64 succeededBeforeMs, qint64 nowMs)
{
    WriteTransaction transaction(connection(), dialect());
    run(QStringLiteral("DELETE FROM login_pairs WHERE last_failure_ms < ? AND last_success_ms < ?"),
        {failedBeforeMs, succeededBeforeMs});
    run(QStringLiteral("DELETE FROM login_accounts WHERE spent_ms + updated_ms <= ?"), {nowMs});
    transaction.commit();
}

QVariantList VaultStore::itemTextValues(const ItemFields &fields)
{
    return {fields.title, fields.loginAccount, fields.loginPass, fields.webUrl, fields.note};
}

// The item texts are the first five columns of every item query.
ItemFields VaultStore::readItemTexts(const QSqlQuery &query)
{
    ItemFields fields;
    fields.title = query.value(0).toString();
    fields.loginAccount = query.value(1).toString();
    fields.loginPass = query.value(2).toString();
    fields.webUrl = query.value(3).toString();
    fields.note = query.value(4).toString();
    return fields;
}

ItemFields VaultStore::sealTexts(int userId, int itemId, const ItemFields &fields) const
{
    const TextSealer &texts = sealer();
    const ItemTexts::Transform seal = [&texts](const FieldBinding &binding, const QString &plain,
                                               QString *) {
        return std::optional<QString>(texts.seal(binding, plain));
    };
    return *ItemTexts::apply(userId, itemId, fields, seal, nullptr);
}

std::optional<ItemFields> VaultStore::openTexts(int userId, int itemId, const ItemFields &stored,
                                                QString *error) const
{
    const TextSealer &texts = sealer();
    const ItemTexts::Transform open = [&texts](const FieldBinding &binding, const QString &sealed,
                                               QString *reason) {
        return texts.open(binding, sealed, reason);
    };
    return ItemTexts::apply(userId, itemId, stored, open, error);
}

void VaultStore::storeTexts(int itemId, const ItemFields &sealed)
{
    run(QStringLiteral("UPDATE items SET title = ?, login_account = ?, login_pass = ?, "
                       "web_url = ?, note = ? WHERE id = ?"),
        itemTextValues(sealed) + QVariantList{itemId});
}

// A server still running after the key was rotated by another process would
// otherwise add rows under the old key.
void VaultStore::requireKeyUnchanged()
{
    if (m_keyCheck.isEmpty())
        return;
    // Held until the write commits: a rotation waits for it, or it waits for
    // the rotation and then sees the new key check.
    if (storedKeyCheck(dialect().holdRowsRead) != m_keyCheck)
        throw StoreError("the vault key of the database changed since this server started; "
                         "restart it with the current key file");
}

QList<ItemRecord> VaultStore::items(int userId)
{
    QSqlQuery query =
        run(QStringLiteral("SELECT title, login_account, login_pass, web_url, note, id, group_id, "
                           "entry_date, favourite, modified_at FROM items WHERE user_id = ? "
                           "ORDER BY id"),
            {userId});
    QList<ItemRecord> items;
    while (query.next()) {
        ItemRecord item;
        item.id = query.value(5).toInt();
        QString reason;
        std::optional<ItemFields> fields =
            openTexts(userId, item.id, readItemTexts(query), &reason);
        if (!fields) {
            ServerLog::line(QStringLiteral("entry %1 of user %2 left out of the list: %3")
                                .arg(item.id)
                                .arg(userId)
                                .arg(reason));
            continue;
        }
        item.fields = std::move(*fields);
        item.fields.groupId = query.value(6).toInt();
        item.fields.entryDate = QDateTime::fromMSecsSinceEpoch(query.value(7).toLongLong());
        item.fields.favourite = query.value(8).toInt() != 0;
        item.modified = QDateTime::fromSecsSinceEpoch(query.value(9).toLongLong());
        items.append(item);
    }
    return items;
}

// The texts are sealed with the row's own id, so the row is made first and
// filled in the same transaction.
int VaultStore::addItem(int userId, const ItemFields &fields, qint64 now)
{
    WriteTransaction transaction(connection(), dialect());
    requireKeyUnchanged();
    QSqlQuery inserted = run(QStringLiteral("INSERT INTO items (user_id, group_id, entry_date, "
                                            "favourite, modified_at) VALUES (?, ?, ?, ?, ?) "
                                            "RETURNING id"),
                             {userId, fields.groupId, fields.entryDate.toMSecsSinceEpoch(),
                              fields.favourite ? 1 : 0, now});
    if (!inserted.next())
        throw StoreError("insert of an entry returned no identifier");
    const int itemId = inserted.value(0).toInt();
    inserted.finish();
    storeTexts(itemId, sealTexts(userId, itemId, fields));
    transaction.commit();
    return itemId;
}

bool VaultStore::updateItem(int itemId, int userId, const ItemFields &fields, qint64 now)
{
    WriteTransaction transaction(connection(), dialect());
    requireKeyUnchanged();
    const ItemFields sealed = sealTexts(userId, itemId, fields);
    const bool updated =
        run(QStringLiteral("UPDATE items SET title = ?, login_account = ?, login_pass = ?, "
                           "web_url = ?, note = ?, group_id = ?, entry_date = ?, favourite = ?, "
                           "modified_at = ? WHERE id = ? AND user_id = ?"),
            itemTextValues(sealed) + QVariantList{fields.groupId,
                                                  fields.entryDate.toMSecsSinceEpoch(),
                                                  fields.favourite ? 1 : 0, now, itemId, userId})
            .numRowsAffected() == 1;
    transaction.commit();
    return updated;
}

bool VaultStore::deleteItem(int itemId, int userId)
{
    return run(QStringLiteral("DELETE FROM items WHERE id = ? AND user_id = ?"), {itemId, userId})
               .numRowsAffected() == 1;
}

qint64 VaultStore::queueMail(const QueuedMail &mail, qint64 now)
{
    const TextSealer &texts = sealer();
    WriteTransaction transaction(connection(), dialect());
    QSqlQuery inserted = run(QStringLiteral("INSERT INTO mail_queue (recipient, subject, body, "
                                            "expires_at, next_attempt_at) "
                                            "VALUES (?, ?, '', ?, ?) RETURNING id"),
                             {mail.to, mail.subject, mail.expiresAt, now});
    if (!inserted.next())
        throw StoreError("queueing a message returned no identifier");
    const qint64 mailId = inserted.value(0).toLongLong();
    inserted.finish();
    run(QStringLiteral("UPDATE mail_queue SET body = ? WHERE id = ?"),
        {texts.seal(mailBodyBinding(mailId), mail.body), mailId});
    transaction.commit();
    return mailId;
}

// Instances share the queue: the message taken is put off for claimSeconds,
// so that no other instance sends it meanwhile, and one whose sender died
// is sent by another once that time is up.
std::optional<QueuedMail> VaultStore::nextDueMail(qint64 now, qint64 claimSeconds)
{
    for (;;) {
        WriteTransaction transaction(connection(), dialect());
        QSqlQuery query = run(QStringLiteral("SELECT id, recipient, subject, body, expires_at, "
                                             "attempts FROM mail_queue WHERE next_attempt_at <= ? "
                                             "ORDER BY next_attempt_at, id LIMIT 1") +
                                  dialect().claimRows,
                              {now});
        if (!query.next())
            return std::nullopt;
        QueuedMail mail{query.value(0).toLongLong(), query.value(1).toString(),
                        query.value(2).toString(),   QString(),
                        query.value(4).toLongLong(), query.value(5).toInt()};
        const QString stored = query.value(3).toString();
        query.finish();
        QString reason;
        const std::optional<QString> body =
            sealer().open(mailBodyBinding(mail.id), stored, &reason);
        if (body && mail.expiresAt > now) {
            run(QStringLiteral("UPDATE mail_queue SET next_attempt_at = ? WHERE id = ?"),
                {now + claimSeconds, mail.id});
            transaction.commit();
            mail.body = *body;
            return mail;
        }
        run(QStringLiteral("DELETE FROM mail_queue WHERE id = ?"), {mail.id});
        transaction.commit();
        ServerLog::line(QStringLiteral("mail \"%1\" to %2 dropped undelivered: %3")
                            .arg(mail.subject, mail.to,
                                 body ? QStringLiteral("what it carries has expired") : reason));
    }
}

std::optional<qint64> VaultStore::nextMailDueAt()
{
    QSqlQuery query = run(QStringLiteral("SELECT MIN(next_attempt_at) FROM mail_queue"));
    if (!query.next() || query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void VaultStore::mailDelivered(qint64 mailId)
{
    run(QStringLiteral("DELETE FROM mail_queue WHERE id = ?"), {mailId});
}

void VaultStore::mailDeferred(qint64 mailId, int attempts, qint64 nextAttemptAt)
{
    run(QStringLiteral("UPDATE mail_queue SET attempts = ?, next_attempt_at = ? WHERE id = ?"),
        {attempts, nextAttemptAt, mailId});
}
