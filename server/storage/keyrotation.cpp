/*
 * Loads the old key and proves it against the store, then loads or makes the new key, and hands
 * both to the store to re-seal the entries. Each step runs only if the one before succeeded, and
 * its failure text goes to the caller.
 */
#include "keyrotation.h"

#include "fieldcipher.h"
#include "fieldrotator.h"
#include "keyfile.h"
#include "serverlog.h"
#include "vaultstore.h"

#include <QFileInfo>

namespace {

bool sameFile(const QString &a, const QString &b)
{
    // The absolute paths also compare files not made yet; the canonical ones see through symbolic
    // links. canonicalFilePath() is empty for a missing file, so without exists() two different
    // missing files would count as the same.
    const QFileInfo first(a);
    const QFileInfo second(b);
    return first.absoluteFilePath() == second.absoluteFilePath() ||
           (first.exists() && first.canonicalFilePath() == second.canonicalFilePath());
}

} // namespace

bool KeyRotation::run(VaultStore &store, const QString &oldKeyPath, const QString &newKeyPath,
                      QString *error)
{
    if (sameFile(oldKeyPath, newKeyPath)) {
        *error = QStringLiteral("--rotate-key %1 names the key file in use").arg(newKeyPath);
        return false;
    }
    KeyFile oldFile(oldKeyPath);
    std::optional<VaultKey> oldKey = oldFile.load();
    if (!oldKey) {
        *error = oldFile.errorText();
        return false;
    }
    // The old key must open the database before a new key file is made.
    if (!store.key().useCipher(FieldCipher(*oldKey), error)) {
        *error = QStringLiteral("key file %1: %2").arg(oldKeyPath, *error);
        return false;
    }
    KeyFile newFile(newKeyPath);
    std::optional<VaultKey> newKey = newFile.loadOrCreate();
    if (!newKey) {
        *error = newFile.errorText();
        return false;
    }
    // Both keys are moved into the rotator, so neither may be used below this call.
    const std::optional<int> count =
        store.rotateKey(FieldRotator(std::move(*oldKey), std::move(*newKey)), error);
    // Tests whether there is a count, not its value: a vault with 0 entries rotates successfully.
    if (!count)
        return false;
    ServerLog::line(QStringLiteral("security: vault key rotated: re-sealed %1 entries under key "
                                   "file %2; the old key file %3 "
                                   "no longer opens them")
                        .arg(*count)
                        .arg(QFileInfo(newKeyPath).absoluteFilePath(),
                             QFileInfo(oldKeyPath).absoluteFilePath()));
    return true;
}
