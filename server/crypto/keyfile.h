#pragma once

#include "vaultkey.h"

#include <QString>
#include <optional>

// The file holding the vault key: exactly 32 raw bytes that only the owner
// may read or write. Losing it loses every sealed value, so it is backed up
// together with the database, but never stored in the same place as it.
class KeyFile
{
public:
    explicit KeyFile(QString path);

    QString path() const { return m_path; }
    // The key of an existing file. Refuses a missing file, anything but a
    // regular file, one open to group or others, and one of the wrong length.
    std::optional<VaultKey> load();
    // A fresh random key in a new file of mode 0600. The file appears whole or
    // not at all, and an existing file of that name is never replaced.
    std::optional<VaultKey> create();
    // First start: the existing file's key, or else a newly created one.
    std::optional<VaultKey> loadOrCreate();
    // Whether the last loadOrCreate() made the file.
    bool wasCreated() const { return m_created; }
    // One line naming the file and what is wrong; never any key material.
    QString errorText() const { return m_error; }

private:
    enum class Outcome { Created, AlreadyExists, Failed };

    std::optional<VaultKey> loadExisting(bool *missing);
    Outcome createExclusive(std::optional<VaultKey> *key);
    std::optional<VaultKey> readKey(int fd);
    std::optional<VaultKey> fail(const QString &text);

    QString m_path;
    QString m_error;
    bool m_created = false;
};
