#pragma once

#include <QString>

// A consistent copy of a database that a running server may be writing to,
// made with SQLite's online backup: the copy is the database as of one
// moment, never a mix. The copy is written beside the target and renamed
// into place, readable by its owner only; an existing file is not replaced.
namespace DatabaseBackup {
bool run(const QString &databasePath, const QString &backupPath, QString *error);
}
