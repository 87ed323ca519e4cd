/*
 * Writes a file by filling a temporary one beside it and renaming that over the target, and reads
 * one whole up to a limit. Failures come back as messages that give the file's name without its
 * folder.
 */
#include "privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString failure(const QString &path, int error)
{
    return QStringLiteral("Unable to write \"%1\": %2.")
        .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error)));
}

bool writeAll(int fd, const QByteArray &content)
{
    qsizetype done = 0;
    // write() may take only part of the content, so the loop goes on from done; a call interrupted
    // by a signal is simply repeated.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

namespace PrivateFile {

std::optional<QString> write(const QString &path, const QByteArray &content)
{
    const QByteArray target = QFile::encodeName(path);
    // mkstemp makes the file 0600 from the start: no moment in which others
    // could open it.
    QByteArray temporary = target + ".XXXXXX";
    // mkstemp() puts the real name in place of the X's in temporary, which unlink() and rename()
    // use below.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failure(path, errno);
    // fsync() comes before the rename so that the new name does not get to stand for content still
    // waiting to reach the disk.
    const bool written =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    // Saved at once because close() may change errno.
    const int writeError = errno;
    // close() stands first so that it runs even when writing failed; its own error is reported
    // only if the writing succeeded.
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        return failure(path, error);
    }
    // The temporary file shares the target's folder because rename() cannot move between file
    // systems.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(path, error);
    }
    return std::nullopt;
}

Fallible<QByteArray> read(const QString &path, qint64 maxBytes)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fallible<QByteArray>::failure(
            QStringLiteral("Unable to read \"%1\": %2.").arg(name, file.errorString()));
    // Read one byte more than allowed: the size a file reports may be wrong.
    QByteArray content = file.read(maxBytes + 1);
    // A file of exactly maxBytes passes; the extra byte shows that there is more.
    if (content.size() > maxBytes)
        return Fallible<QByteArray>::failure(
            QStringLiteral("\"%1\" is larger than %2 MiB, more than an import takes.")
                .arg(name)
                .arg(maxBytes / (qint64(1024) * 1024)));
    return content;
}

} // namespace PrivateFile
