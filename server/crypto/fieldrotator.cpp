/*
 * Opens a value with the old key's cipher and seals the text again with the new one's; when
 * opening fails, its error reaches the caller unchanged.
 */
#include "fieldrotator.h"

FieldRotator::FieldRotator(VaultKey oldKey, VaultKey newKey)
    : m_old(std::move(oldKey))
    , m_new(std::move(newKey))
{
}

std::optional<QString> FieldRotator::rotate(const FieldBinding &binding, const QString &stored,
                                            QString *error) const
{
    const std::optional<QString> plain = m_old.decrypt(binding, stored, error);
    if (!plain)
        return std::nullopt;
    return m_new.encrypt(binding, *plain);
}
