#pragma once

#include <cstddef>
#include <memory>
#include <optional>

// A 32-byte secret key in libsodium's guarded memory: kept out of swap, read
// only once filled, zeroed when freed and never copied into ordinary heap.
// Copies share one guarded buffer, so a cipher can hold the key by value.
class VaultKey
{
public:
    static constexpr std::size_t kBytes = 32;

    // A fresh random key; empty only when libsodium cannot start.
    static std::optional<VaultKey> generate();

    const unsigned char *data() const { return m_bytes.get(); }

private:
    friend class KeyFile;

    explicit VaultKey(std::shared_ptr<unsigned char> bytes);
    // A writable, uninitialised key for its maker to fill, then lock().
    static std::optional<VaultKey> allocate();
    unsigned char *writable() { return m_bytes.get(); }
    void lock();

    std::shared_ptr<unsigned char> m_bytes;
};
