#pragma once

#include <QString>
#include <QVariantList>

// Runs one statement on a running server's SQLite database behind its back
// (to move stored times into the past); true when it changed at least one row.
bool changeDatabase(const QString &databasePath, const QString &statement,
                    const QVariantList &values);
