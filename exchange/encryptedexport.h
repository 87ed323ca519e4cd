#pragma once

#include "fallible.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The encrypted export file: a passphrase-derived key (Argon2id) seals the
// content in XChaCha20-Poly1305 secretstream chunks behind a versioned header
// (layout in docs/import-export.md). Reading tells a wrong passphrase from a
// damaged file.
class EncryptedExport
{
public:
    // How hard the passphrase is made to guess; written into the header.
    struct KeyCost
    {
        quint32 opsLimit;
        quint32 memLimitKiB;
    };
    static constexpr KeyCost kDefaultCost{3, 128 * 1024};

    // Fails only when the key cannot be made (too little memory for its cost).
    static Fallible<QByteArray> seal(const QByteArray &content, const QString &passphrase,
                                     KeyCost cost = kDefaultCost);
    static Fallible<QByteArray> open(const QByteArray &file, const QString &passphrase);

    // Whether the bytes begin as an encrypted export does.
    static bool looksSealed(const QByteArray &file);
};
