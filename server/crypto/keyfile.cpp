/*
 * Loads the vault key from its file or creates that file, handing the key out only once its memory
 * is read-only. Loading opens the file once and makes each check on that descriptor before reading
 * from it. Creating fills a temporary file and links it to the final name, which also settles
 * races between two creators. Failures go through fail(), which keeps the text for errorText() and
 * returns an empty result.
 */
#include "keyfile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor on every way out of a function.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to count bytes, fewer only at the end of the file; -1 on error.
ssize_t readFully(int fd, unsigned char *into, size_t count)
{
    size_t done = 0;
    // read() may deliver less than asked, so the loop goes on until the count is reached or the
    // file ends.
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, const unsigned char *from, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, from + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure too, or the loop could spin forever without
        // progress.
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

QString octalMode(mode_t mode)
{
    // Keeps the permission bits and drops the file type: 0100644 becomes 644, padded to "0644".
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

QString noMemoryText()
{
    return QStringLiteral("cannot allocate protected memory for the vault key");
}

} // namespace

KeyFile::KeyFile(QString path)
    : m_path(std::move(path))
{
}

std::optional<VaultKey> KeyFile::load()
{
    bool missing = false;
    return loadExisting(&missing);
}

std::optional<VaultKey> KeyFile::loadExisting(bool *missing)
{
    m_error.clear();
    // Non-blocking, so that a FIFO put in the key file's place cannot hang us.
    const Descriptor fd(::open(QFile::encodeName(m_path).constData(),
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    *missing = fd.get() < 0 && errno == ENOENT;
    // Told apart from other open errors because loadOrCreate() may make a new key only when no
    // file is there.
    if (*missing)
        return fail(QStringLiteral("key file %1 does not exist").arg(m_path));
    if (fd.get() < 0)
        return fail(
            QStringLiteral("cannot open key file %1: %2").arg(m_path, qt_error_string(errno)));

    struct stat info
    {
    };
    // Asks the descriptor, not the path, so the checks apply to the very file that is read even if
    // the name is switched meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return fail(
            QStringLiteral("cannot examine key file %1: %2").arg(m_path, qt_error_string(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("key file %1 is not a regular file").arg(m_path));
    // Mode 0640 leaves 040 after the mask and is refused; 0600 and 0400 leave zero and pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return fail(QStringLiteral("key file %1 has mode %2 and is open to group or others; "
                                   "allow its owner only (chmod 600)")
                        .arg(m_path, octalMode(info.st_mode)));
    if (info.st_size != static_cast<off_t>(VaultKey::kBytes))
        return fail(QStringLiteral("key file %1 holds %2 bytes instead of %3")
                        .arg(m_path)
                        .arg(info.st_size)
                        .arg(VaultKey::kBytes));
    return readKey(fd.get());
}

std::optional<VaultKey> KeyFile::create()
{
    std::optional<VaultKey> key;
    // On Outcome::Failed the error text is already set and key is still empty, so returning it
    // below reports the failure.
    if (createExclusive(&key) == Outcome::AlreadyExists)
        return fail(
            QStringLiteral("key file %1 already exists and is never overwritten").arg(m_path));
    return key;
}

std::optional<VaultKey> KeyFile::loadOrCreate()
{
    m_created = false;
    // Loading first lets the key live in a directory the server may not write.
    bool missing = false;
    // A file that exists but is refused ends here with its error. Going on to create a key would
    // hide the real problem, since values sealed under the old key would not open with a new one.
    if (std::optional<VaultKey> existing = loadExisting(&missing); existing || !missing)
        return existing;
    std::optional<VaultKey> key;
    switch (createExclusive(&key)) {
    case Outcome::Created:
        m_created = true;
        return key;
    case Outcome::AlreadyExists: // made by someone else just now
        // The other creator's file goes through the same checks as any existing one, and both
        // processes end up with the same key.
        return load();
    case Outcome::Failed:
        break;
    }
    return std::nullopt;
}

KeyFile::Outcome KeyFile::createExclusive(std::optional<VaultKey> *key)
{
    m_error.clear();
    *key = std::nullopt;
    std::optional<VaultKey> fresh = VaultKey::allocate();
    if (!fresh) {
        fail(noMemoryText());
        return Outcome::Failed;
    }
    // The buffer must be filled before lock(), since writing to it afterwards would crash the
    // process.
    randombytes_buf(fresh->writable(), VaultKey::kBytes);
    fresh->lock();

    // Written in full under a temporary name, then hard-linked into place:
    // link() never replaces an existing file, and a crash half-way leaves no
    // short key file behind.
    const QFileInfo target(m_path);
    // The temporary file sits in the target's own directory because a hard link cannot cross file
    // systems. mkostemp() replaces the X characters in this buffer, which then holds the real name
    // for link() and unlink().
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QLatin1String("/.") +
                                             target.fileName() + QLatin1String(".XXXXXX"));
    const auto cannotCreate = [this](int code) {
        fail(QStringLiteral("cannot create key file %1: %2").arg(m_path, qt_error_string(code)));
        return Outcome::Failed;
    };
    {
        const Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (fd.get() < 0)
            return cannotCreate(errno);
        // The bytes are synced before the final name exists, so that name cannot outlive a crash
        // while pointing to unwritten content.
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 ||
            !writeFully(fd.get(), fresh->data(), VaultKey::kBytes) || ::fsync(fd.get()) != 0) {
            // Saved first, since unlink() may overwrite errno.
            const int code = errno;
            ::unlink(temporary.constData());
            return cannotCreate(code);
        }
    }
    // After a successful link the file has two names, and removing the temporary one leaves the
    // key under the final name.
    const int linked = ::link(temporary.constData(), QFile::encodeName(m_path).constData());
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked != 0 && linkError == EEXIST)
        return Outcome::AlreadyExists;
    if (linked != 0)
        return cannotCreate(linkError);

    // Make the new name itself durable; a file system that cannot sync a
    // directory still holds the file, so a failure here is not fatal.
    const Descriptor directory(::open(QFile::encodeName(target.absolutePath()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    *key = std::move(fresh);
    return Outcome::Created;
}

std::optional<VaultKey> KeyFile::readKey(int fd)
{
    std::optional<VaultKey> key = VaultKey::allocate();
    if (!key)
        return fail(noMemoryText());
    // Reads straight into the guarded buffer, so the key never passes through ordinary memory.
    const ssize_t got = readFully(fd, key->writable(), VaultKey::kBytes);
    if (got < 0)
        return fail(
            QStringLiteral("cannot read key file %1: %2").arg(m_path, qt_error_string(errno)));
    // Probes for a 33rd byte: a file that grew still yields 32 bytes above, and only a probe
    // returning 0 proves that it ends there.
    unsigned char extra = 0;
    // The file may have changed since it was examined.
    if (got != static_cast<ssize_t>(VaultKey::kBytes) || readFully(fd, &extra, 1) != 0)
        return fail(QStringLiteral("key file %1 changed while it was read").arg(m_path));
    key->lock();
    return key;
}

std::optional<VaultKey> KeyFile::fail(const QString &text)
{
    m_error = text;
    return std::nullopt;
}
