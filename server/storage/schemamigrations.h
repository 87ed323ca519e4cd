#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct SqlDialect;

// The schema, as the steps that build it: each step brings a database from
// the version before it to its own, and meta's schema_version says which
// version a database has. At start the store applies the steps a database
// lacks, in one transaction, on either engine: a failed migration changes
// nothing. A new table or column is a new step at the end; a released step
// is never changed.
class SchemaMigrations
{
public:
    static int latestVersion();
    // The table holding the version (and the key check); made before the
    // version is read.
    static QString metaTable();
    // The statements that bring a database of that version (0: a new one) to
    // the latest, in order; nothing with a one-line reason for a version that
    // no step leads from, or one newer than the latest.
    static std::optional<QStringList> statementsFrom(int version, const SqlDialect &dialect,
                                                     QString *error);
};
