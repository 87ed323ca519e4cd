#pragma once

#include "fieldcipher.h"
#include "textsealer.h"

#include <QString>
#include <memory>
#include <optional>

class FieldRotator;
class StatementRunner;

// What the store seals texts with: the vault key, checked against the key
// check in the database, a known text sealed with the key at first start, so
// that a wrong key is caught before anything is served or written. Until a
// key (or another sealer) is set, sealing refuses to run.
class SealingKey
{
public:
    explicit SealingKey(StatementRunner &sql);

    // Whether texts were ever sealed here: the database holds a key check.
    bool holdsKeyCheck();
    // Seals and opens texts with this cipher from now on. The first use
    // stores the key check; later uses require the cipher to open it. False
    // with a one-line reason when it does not open or cannot be stored.
    bool useCipher(FieldCipher cipher, QString *error);
    // Seals and opens texts with this from now on, without a key check: for
    // programs that measure the store with another form of the texts.
    void useSealer(std::unique_ptr<const TextSealer> sealer);
    // Throws StoreError when none is set.
    const TextSealer &sealer() const;
    // Inside a write transaction, before it writes sealed texts: throws
    // StoreError when the database's key was rotated since useCipher().
    void requireUnchanged();
    // Inside a write transaction: re-seals the key check under the rotator's
    // new key; throws StoreError when there is none or it does not open.
    void rotateCheck(const FieldRotator &rotator);

private:
    std::optional<QString> storedCheck(const QString &lock = {});

    StatementRunner &m_sql;
    std::unique_ptr<const TextSealer> m_sealer;
    QString m_keyCheck; // as stored when the cipher was set; empty without one
};
