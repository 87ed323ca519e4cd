/*
 * Whether the database already holds a key check decides the path: with one, the key file must
 * load as it stands; without one, it may be created. Both paths end in useKey(), which hands the
 * key to SealingKey to be checked against the database.
 */
#include "serverkey.h"

#include "fieldcipher.h"
#include "keyfile.h"
#include "sealingkey.h"
#include "serverlog.h"

#include <QFileInfo>

namespace {

bool useKey(SealingKey &sealing, const QString &keyPath, VaultKey key, QString *error)
{
    // A failed useCipher() leaves its reason in *error; it is read as an argument before the
    // assignment replaces it, so the path ends up in front.
    if (sealing.useCipher(FieldCipher(std::move(key)), error))
        return true;
    *error = QStringLiteral("key file %1: %2").arg(keyPath, *error);
    return false;
}

} // namespace

QString ServerKey::defaultPath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".key");
}

bool ServerKey::install(SealingKey &sealing, const QString &keyPath, QString *error)
{
    KeyFile file(keyPath);
    if (sealing.holdsKeyCheck()) {
        std::optional<VaultKey> key = file.load();
        if (!key && !QFileInfo::exists(keyPath)) {
            *error = QStringLiteral("%1; the database's entries are sealed with it: restore it "
                                    "from its backup or name it with --key-file")
                         .arg(file.errorText());
            return false;
        }
        if (!key) {
            *error = file.errorText();
            return false;
        }
        return useKey(sealing, keyPath, std::move(*key), error);
    }
    std::optional<VaultKey> key = file.loadOrCreate();
    if (!key) {
        *error = file.errorText();
        return false;
    }
    // Logged before the key is tried, so a new file is announced even when useKey() then fails.
    if (file.wasCreated())
        ServerLog::line(QStringLiteral("created vault key file %1: back it up whenever the "
                                       "database is backed up, stored apart from those backups; "
                                       "without it the vault entries cannot be read")
                            .arg(QFileInfo(keyPath).absoluteFilePath()));
    return useKey(sealing, keyPath, std::move(*key), error);
}
