/*
 * Makes keys in libsodium's guarded memory: allocate() gives a writable buffer, its maker fills
 * it, and lock() then makes it read-only for every copy sharing it.
 */
#include "vaultkey.h"

#include <sodium.h>

static_assert(VaultKey::kBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

VaultKey::VaultKey(std::shared_ptr<unsigned char> bytes)
    : m_bytes(std::move(bytes))
{
}

std::optional<VaultKey> VaultKey::generate()
{
    std::optional<VaultKey> key = allocate();
    if (!key)
        return std::nullopt;
    randombytes_buf(key->writable(), kBytes);
    key->lock();
    return key;
}

std::optional<VaultKey> VaultKey::allocate()
{
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return std::nullopt;
    auto *bytes = static_cast<unsigned char *>(sodium_malloc(kBytes));
    if (!bytes)
        return std::nullopt;
    // sodium_free zeroes the buffer before releasing it.
    return VaultKey(
        std::shared_ptr<unsigned char>(bytes, [](unsigned char *p) { sodium_free(p); }));
}

void VaultKey::lock()
{
    sodium_mprotect_readonly(m_bytes.get());
}
