#pragma once

#include "fallible.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Files that hold secrets: written readable by their owner only (0600) and
// atomically (a reader sees the old file or the whole new one, never a part).
namespace PrivateFile {

// Nothing on success, else the message for the user; on failure any old file
// at path is left as it was.
std::optional<QString> write(const QString &path, const QByteArray &content);

// The largest file an import reads: 10,000 entries with long notes fit well.
inline constexpr qint64 kImportLimit = qint64(128) * 1024 * 1024;

// The whole file, refused above maxBytes.
Fallible<QByteArray> read(const QString &path, qint64 maxBytes);

} // namespace PrivateFile
