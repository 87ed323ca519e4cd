#include "sealingkey.h"

#include "ciphersealer.h"
#include "fieldrotator.h"
#include "sqldialect.h"
#include "statementrunner.h"
#include "storeerror.h"
#include "writetransaction.h"

namespace {

// User ids start at 1, so the key check's binding is never that of an
// entry text.
const QString kKeyCheckText = QStringLiteral("keldrona vault key check");
const FieldBinding kKeyCheckBinding{0, 0, QStringLiteral("key_check")};

} // namespace

SealingKey::SealingKey(StatementRunner &sql)
    : m_sql(sql)
{
}

bool SealingKey::holdsKeyCheck()
{
    return storedCheck().has_value();
}

std::optional<QString> SealingKey::storedCheck(const QString &lock)
{
    QSqlQuery query =
        m_sql.run(QStringLiteral("SELECT value FROM meta WHERE key = 'key_check'") + lock);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool SealingKey::useCipher(FieldCipher cipher, QString *error)
{
    const QString database = m_sql.location().displayName();
    try {
        WriteTransaction transaction(m_sql);
        // Two servers starting at once with different keys: the first check
        // stored wins, and the other server's key then fails to open it.
        m_sql.run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('key_check', ?) "
                                 "ON CONFLICT (key) DO NOTHING"),
                  {cipher.encrypt(kKeyCheckBinding, kKeyCheckText)});
        const std::optional<QString> stored = storedCheck();
        if (!stored)
            throw StoreError("the key check vanished inside its transaction");
        QString reason;
        const std::optional<QString> opened = cipher.decrypt(kKeyCheckBinding, *stored, &reason);
        if (opened != kKeyCheckText) {
            *error = QStringLiteral("the key does not open database %1 (%2); it is not the key "
                                    "its entries were sealed with")
                         .arg(database, opened ? QStringLiteral("wrong key check text") : reason);
            return false;
        }
        transaction.commit();
        m_keyCheck = *stored;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("cannot use database %1: %2")
                     .arg(database, QString::fromStdString(failure.what()));
        return false;
    }
    m_sealer = std::make_unique<CipherSealer>(std::move(cipher));
    return true;
}

void SealingKey::useSealer(std::unique_ptr<const TextSealer> sealer)
{
    m_sealer = std::move(sealer);
    m_keyCheck.clear();
}

const TextSealer &SealingKey::sealer() const
{
    if (!m_sealer)
        throw StoreError("no vault key is set");
    return *m_sealer;
}

// A server still running after the key was rotated by another process would
// otherwise add rows under the old key.
void SealingKey::requireUnchanged()
{
    if (m_keyCheck.isEmpty())
        return;
    // Held until the write commits: a rotation waits for it, or it waits for
    // the rotation and then sees the new key check.
    if (storedCheck(m_sql.dialect().holdRowsRead) != m_keyCheck)
        throw StoreError("the vault key of the database changed since this server started; "
                         "restart it with the current key file");
}

void SealingKey::rotateCheck(const FieldRotator &rotator)
{
    const std::optional<QString> check = storedCheck();
    if (!check)
        throw StoreError("the database holds no key check; start the server once first");
    QString reason;
    const std::optional<QString> resealed = rotator.rotate(kKeyCheckBinding, *check, &reason);
    if (!resealed)
        throw StoreError(QStringLiteral("the old key does not open the key check (%1)")
                             .arg(reason)
                             .toStdString());
    m_sql.run(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'key_check'"), {*resealed});
}
