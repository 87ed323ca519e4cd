/*
 * Turns content and a passphrase into a sealed file and back. seal writes the header in the order
 * of the offset constants, derives the key from the passphrase and a fresh salt, then appends the
 * content as chunks, each after its length. open goes the other way in steps that let it name the
 * trouble: checkedHeader looks at the header without a key, the key check tells a wrong
 * passphrase, and pulledContent decrypts the chunks. The two sides must agree on layout, chunk
 * limit and additional data, so a change to one needs the same in the other.
 */
#include "encryptedexport.h"

#include <QtEndian>
#include <array>
#include <sodium.h>

namespace {

constexpr char kMagic[] = "MKEXPORT";
constexpr qsizetype kMagicSize = 8;
constexpr quint8 kVersion = 1;
constexpr quint8 kAlgorithm = crypto_pwhash_ALG_ARGON2ID13;
constexpr qsizetype kSaltSize = crypto_pwhash_SALTBYTES;
constexpr qsizetype kCheckSize = 16;
constexpr qsizetype kStreamHeaderSize = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
// Where the header's fields start (docs/import-export.md).
constexpr qsizetype kVersionOffset = kMagicSize;
// Each offset builds on the one before: version at 8, algorithm at 9, costs at 10 and 14, salt at
// 18. A field added or resized moves all that follow, and so calls for a new kVersion.
constexpr qsizetype kAlgorithmOffset = kVersionOffset + 1;
constexpr qsizetype kOpsLimitOffset = kAlgorithmOffset + 1;
constexpr qsizetype kMemLimitOffset = kOpsLimitOffset + 4;
constexpr qsizetype kSaltOffset = kMemLimitOffset + 4;
constexpr qsizetype kKeyCheckOffset = kSaltOffset + kSaltSize;
constexpr qsizetype kStreamHeaderOffset = kKeyCheckOffset + kCheckSize;
constexpr qsizetype kChecksumOffset = kStreamHeaderOffset + kStreamHeaderSize;
constexpr qsizetype kHeaderSize = kChecksumOffset + kCheckSize;
constexpr qsizetype kChunkSize = qsizetype(64) * 1024;
constexpr qsizetype kSealedChunkMax = kChunkSize + crypto_secretstream_xchacha20poly1305_ABYTES;
// Bounds on what a header may ask of the reader: a damaged or hostile file
// must not make it compute for hours or take all memory.
constexpr quint32 kMaxOpsLimit = 16;
constexpr quint32 kMaxMemLimitKiB = 1024 * 1024;
constexpr char kKeyCheckLabel[] = "Morvale Keldrona export key check";

const QString kNoKey =
    QStringLiteral("The file's key could not be made: there is not enough memory.");

using Key = std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder
{
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// Wipes the stream's state, which holds a key of its own, on every path out.
struct StreamState
{
    crypto_secretstream_xchacha20poly1305_state state{};
    ~StreamState() { sodium_memzero(&state, sizeof state); }
};

// The pointer holds only until the array is next resized, so callers ask for it anew.
const unsigned char *bytes(const QByteArray &a, qsizetype offset = 0)
{
    return reinterpret_cast<const unsigned char *>(a.constData()) + offset;
}

unsigned char *bytes(QByteArray &a, qsizetype offset = 0)
{
    return reinterpret_cast<unsigned char *>(a.data()) + offset;
}

// Gives false when Argon2 cannot run, chiefly for want of memory. The same passphrase, salt and
// cost give the same key, which is why the last two are in the header.
bool deriveKey(Key &key, const QString &passphrase, const unsigned char *salt,
               EncryptedExport::KeyCost cost)
{
    // The UTF-8 copy is this function's own and is wiped below; the caller's QString is left as it
    // was.
    QByteArray secret = passphrase.toUtf8();
    const int result =
        crypto_pwhash(key.data(), key.size(), secret.constData(), quint64(secret.size()), salt,
                      cost.opsLimit, size_t(cost.memLimitKiB) * 1024, kAlgorithm);
    sodium_memzero(secret.data(), size_t(secret.size()));
    return result == 0;
}

// A keyed hash of a fixed label: the same key gives the same 16 bytes, so open can test a key
// without the file storing it.
std::array<unsigned char, kCheckSize> keyCheck(const Key &key)
{
    std::array<unsigned char, kCheckSize> check{};
    crypto_generichash(check.data(), check.size(),
                       reinterpret_cast<const unsigned char *>(kKeyCheckLabel),
                       sizeof kKeyCheckLabel - 1, key.data(), key.size());
    return check;
}

// Covers the bytes before the checksum field, so file must hold at least kChecksumOffset of them.
// It needs no key, so it can be checked before the costly derivation.
std::array<unsigned char, kCheckSize> checksum(const QByteArray &file)
{
    std::array<unsigned char, kCheckSize> sum{};
    crypto_generichash(sum.data(), sum.size(), bytes(file), size_t(kChecksumOffset), nullptr, 0);
    return sum;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    out.append(raw, 4);
}

quint32 readBigEndian(const QByteArray &in, qsizetype offset)
{
    return qFromBigEndian<quint32>(in.constData() + offset);
}

template<class T> Fallible<T> damaged(const char *what)
{
    return Fallible<T>::failure(
        QStringLiteral("The file is damaged: %1.").arg(QLatin1StringView(what)));
}

// The key settings of a header that is whole, of our version and unchanged.
Fallible<EncryptedExport::KeyCost> checkedHeader(const QByteArray &file)
{
    using Cost = EncryptedExport::KeyCost;
    if (!EncryptedExport::looksSealed(file))
        return Fallible<Cost>::failure(
            QStringLiteral("The file is not an encrypted Morvale Keldrona export."));
    if (file.size() < kHeaderSize)
        return damaged<Cost>("it ends within its header");
    // Read ahead of the checksum, whose place another version might change; such a file is then
    // reported by its version and not as damaged.
    const quint8 version = quint8(file.at(kVersionOffset));
    if (version != kVersion)
        return Fallible<Cost>::failure(
            QStringLiteral("The file was written in format version %1, which this version of "
                           "Morvale Keldrona cannot read.")
                .arg(version));
    // A flipped bit in the salt or the costs would otherwise yield another key and be reported as
    // a wrong passphrase.
    if (sodium_memcmp(checksum(file).data(), bytes(file, kChecksumOffset), size_t(kCheckSize)) != 0)
        return damaged<Cost>("its header does not check");
    const Cost cost{readBigEndian(file, kOpsLimitOffset), readBigEndian(file, kMemLimitOffset)};
    // The memory product is taken in 64 bits: 4194304 KiB times 1024 is 2 to the 32nd, which 32
    // bits would wrap to 0.
    if (quint8(file.at(kAlgorithmOffset)) != kAlgorithm ||
        cost.opsLimit < crypto_pwhash_OPSLIMIT_MIN || cost.opsLimit > kMaxOpsLimit ||
        cost.memLimitKiB * quint64(1024) < crypto_pwhash_MEMLIMIT_MIN ||
        cost.memLimitKiB > kMaxMemLimitKiB)
        return damaged<Cost>("its key settings are out of range");
    return cost;
}

// The content behind the header: every part checked, the first with the
// header as additional data, the last tagged final, nothing after it.
Fallible<QByteArray> pulledContent(const QByteArray &file, const Key &key)
{
    StreamState stream;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &stream.state, bytes(file, kStreamHeaderOffset), key.data()) != 0)
        return damaged<QByteArray>("its header does not check");
    QByteArray content;
    qsizetype offset = kHeaderSize;
    unsigned char tag = 0;
    while (tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
        if (file.size() - offset < 4)
            return damaged<QByteArray>("it ends early");
        const qsizetype length = readBigEndian(file, offset);
        offset += 4;
        // Checked before the resize below: a length under the tag size would make it shrink
        // content, and a huge one would claim memory the file does not back.
        if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > kSealedChunkMax ||
            length > file.size() - offset)
            return damaged<QByteArray>("it ends early or a part's length is wrong");
        // offset has already passed the 4 length bytes.
        const bool first = offset == kHeaderSize + 4;
        const qsizetype plainOffset = content.size();
        // Room for the plain bytes, 17 fewer than the sealed ones; the pointer into content is
        // taken after this, as resizing may move the data.
        content.resize(plainOffset + length - crypto_secretstream_xchacha20poly1305_ABYTES);
        if (crypto_secretstream_xchacha20poly1305_pull(
                &stream.state, bytes(content, plainOffset), nullptr, &tag, bytes(file, offset),
                quint64(length), first ? bytes(file) : nullptr,
                first ? quint64(kHeaderSize) : 0) != 0)
            return damaged<QByteArray>("its content does not check");
        offset += length;
    }
    // The final tag ended the loop, so bytes left here lie behind the sealed content.
    if (offset != file.size())
        return damaged<QByteArray>("it goes on after its end");
    return content;
}

} // namespace

Fallible<QByteArray> EncryptedExport::seal(const QByteArray &content, const QString &passphrase,
                                           KeyCost cost)
{
    if (sodium_init() < 0)
        return Fallible<QByteArray>::failure(kNoKey);
    QByteArray file(kMagic, kMagicSize);
    file.append(char(kVersion));
    file.append(char(kAlgorithm));
    appendBigEndian(file, cost.opsLimit);
    appendBigEndian(file, cost.memLimitKiB);
    // randombytes_buf gives each file its own salt, so one passphrase yields a different key each
    // time.
    const qsizetype saltOffset = file.size();
    file.resize(saltOffset + kSaltSize);
    randombytes_buf(bytes(file, saltOffset), size_t(kSaltSize));

    KeyHolder holder;
    if (!deriveKey(holder.key, passphrase, bytes(file, saltOffset), cost))
        return Fallible<QByteArray>::failure(kNoKey);
    const auto check = keyCheck(holder.key);
    file.append(reinterpret_cast<const char *>(check.data()), kCheckSize);

    StreamState stream;
    const qsizetype streamOffset = file.size();
    file.resize(streamOffset + kStreamHeaderSize);
    crypto_secretstream_xchacha20poly1305_init_push(&stream.state, bytes(file, streamOffset),
                                                    holder.key.data());
    // file now holds exactly the kChecksumOffset bytes the checksum covers; appending the sum
    // completes the header.
    const auto sum = checksum(file);
    file.append(reinterpret_cast<const char *>(sum.data()), kCheckSize);

    qsizetype offset = 0;
    bool first = true;
    // The body runs once even for empty content, so there is a final chunk to end the stream.
    // 150000 bytes make chunks of 65536, 65536 and 18928, the last tagged final; exactly 65536
    // make one.
    do {
        const qsizetype length = qMin(kChunkSize, content.size() - offset);
        const bool last = offset + length >= content.size();
        QByteArray sealed(length + crypto_secretstream_xchacha20poly1305_ABYTES, Qt::Uninitialized);
        // The first chunk carries the header as additional data: a changed
        // header fails to open.
        crypto_secretstream_xchacha20poly1305_push(
            &stream.state, bytes(sealed), nullptr, bytes(content, offset), quint64(length),
            first ? bytes(file) : nullptr, first ? quint64(kHeaderSize) : 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
        appendBigEndian(file, quint32(sealed.size()));
        file.append(sealed);
        offset += length;
        first = false;
    } while (offset < content.size());
    return file;
}

bool EncryptedExport::looksSealed(const QByteArray &file)
{
    return file.startsWith(QByteArrayView(kMagic, kMagicSize));
}

Fallible<QByteArray> EncryptedExport::open(const QByteArray &file, const QString &passphrase)
{
    if (sodium_init() < 0)
        return Fallible<QByteArray>::failure(kNoKey);
    const Fallible<KeyCost> cost = checkedHeader(file);
    if (!cost.ok())
        return Fallible<QByteArray>::failure(cost.error());
    KeyHolder holder;
    if (!deriveKey(holder.key, passphrase, bytes(file, kSaltOffset), cost.value()))
        return Fallible<QByteArray>::failure(kNoKey);
    if (sodium_memcmp(keyCheck(holder.key).data(), bytes(file, kKeyCheckOffset),
                      size_t(kCheckSize)) != 0)
        return Fallible<QByteArray>::failure(QStringLiteral("The passphrase is wrong."));
    return pulledContent(file, holder.key);
}
