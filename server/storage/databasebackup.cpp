#include "databasebackup.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kRetryPauseMs = 50;

struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

Database openDatabase(const QString &path, int flags, QString *error)
{
    sqlite3 *raw = nullptr;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Database db(raw);
    if (status != SQLITE_OK) {
        *error =
            QStringLiteral("cannot open %1: %2")
                .arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(status)));
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    return db;
}

// Copies every page in one step, that is under one read transaction; a
// busy or locked source is waited for.
bool copyPages(sqlite3 *source, sqlite3 *target, QString *error)
{
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        *error = QString::fromUtf8(sqlite3_errmsg(target));
        return false;
    }
    int status = SQLITE_OK;
    int waitedMs = 0;
    do {
        status = sqlite3_backup_step(backup, -1);
        if (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
            sqlite3_sleep(kRetryPauseMs);
            waitedMs += kRetryPauseMs;
        }
    } while ((status == SQLITE_OK || status == SQLITE_BUSY || status == SQLITE_LOCKED) &&
             waitedMs < kBusyTimeoutMs);
    sqlite3_backup_finish(backup);
    if (status != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errstr(status));
        return false;
    }
    return true;
}

} // namespace

namespace DatabaseBackup {

bool run(const QString &databasePath, const QString &backupPath, QString *error)
{
    if (QFileInfo::exists(backupPath)) {
        *error = QStringLiteral("%1 already exists; name a new file").arg(backupPath);
        return false;
    }
    if (!QFileInfo(databasePath).isFile()) {
        *error = QStringLiteral("database %1 does not exist").arg(databasePath);
        return false;
    }
    // Made readable by its owner before anything is in it: it holds what the
    // database holds.
    const QString partial = backupPath + QStringLiteral(".partial");
    QFile::remove(partial);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1: %2").arg(partial, file.errorString());
        return false;
    }
    file.close();

    bool copied = false;
    {
        const Database source = openDatabase(databasePath, SQLITE_OPEN_READWRITE, error);
        const Database target =
            source ? openDatabase(partial, SQLITE_OPEN_READWRITE, error) : nullptr;
        copied = target && copyPages(source.get(), target.get(), error);
        if (!copied && target && error->isEmpty())
            *error = QStringLiteral("the copy failed");
    }
    if (!copied || !QFile::rename(partial, backupPath)) {
        if (copied)
            *error = QStringLiteral("cannot rename %1 to %2").arg(partial, backupPath);
        *error = QStringLiteral("backup of %1 failed: %2").arg(databasePath, *error);
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace DatabaseBackup
