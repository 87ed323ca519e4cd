#pragma once

#include "fieldbinding.h"
#include "fieldcipher.h"
#include "vaultkey.h"

#include <QString>
#include <optional>

// Moves one stored value from the old vault key to the new one, keeping its
// binding. A value the old key cannot open is refused, never re-sealed.
class FieldRotator
{
public:
    FieldRotator(VaultKey oldKey, VaultKey newKey);

    std::optional<QString> rotate(const FieldBinding &binding, const QString &stored,
                                  QString *error = nullptr) const;

private:
    FieldCipher m_old;
    FieldCipher m_new;
};
