/*
 * Joins the storage parts to one statement runner and does the work that concerns the whole
 * database: creating or migrating the schema and changing the vault key. Both run inside a single
 * WriteTransaction. A StoreError thrown midway therefore leaves its scope first, which rolls the
 * changes back, and only then do open() and rotateKey() turn it into an error text.
 */
#include "vaultstore.h"

#include "schemamigrations.h"
#include "sqldialect.h"
#include "storeerror.h"
#include "writetransaction.h"

#include <QSqlQuery>

// The runner and the key are declared first in the class because the parts after them are built
// from them.
VaultStore::VaultStore(DatabaseLocation location)
    : m_sql(std::move(location))
    , m_key(m_sql)
    , m_accounts(m_sql)
    , m_sessions(m_sql)
    , m_loginCounts(m_sql)
    , m_codeLimits(m_sql)
    , m_items(m_sql, m_key)
    , m_mailQueue(m_sql, m_key)
{
}

bool VaultStore::open(QString *error)
{
    try {
        createSchema();
        return true;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("cannot use database %1: %2")
                     .arg(m_sql.location().displayName(), QString::fromStdString(failure.what()));
        return false;
    }
}

// Instances starting at once take turns: the first migrates, the others
// find the latest version.
void VaultStore::createSchema()
{
    const SqlDialect &dialect = m_sql.dialect();
    WriteTransaction transaction(m_sql);
    // A dialect that needs no lock statement of its own leaves this empty.
    if (!dialect.lockSchema.isEmpty())
        m_sql.run(dialect.lockSchema);
    // The table has to exist before the version can be read from it.
    m_sql.run(SchemaMigrations::metaTable());
    QSqlQuery version =
        m_sql.run(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'"));
    // A new database has no such row and counts as version 0, from which all steps are run.
    const int found = version.next() ? version.value(0).toInt() : 0;
    // Ends the read before the schema changes: SQLite can refuse to drop a table while a SELECT is
    // still active.
    version.finish();
    QString reason;
    const std::optional<QStringList> steps =
        SchemaMigrations::statementsFrom(found, dialect, &reason);
    if (!steps)
        throw StoreError(reason.toStdString());
    for (const QString &statement : *steps)
        m_sql.run(statement);
    // Stored in the same transaction as the steps, so that the version and the schema it describes
    // change together or not at all.
    m_sql.run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema_version', ?) "
                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
              {QString::number(SchemaMigrations::latestVersion())});
    transaction.commit();
}

std::optional<int> VaultStore::rotateKey(const FieldRotator &rotator, QString *error)
{
    try {
        // Asked before the transaction begins, so a refusal has nothing to roll back.
        refuseWhileOtherServersConnected();
        WriteTransaction transaction(m_sql);
        m_key.rotateCheck(rotator);
        const int count = m_items.rotateTexts(rotator);
        // The count is returned only once the commit has gone through; a failed commit throws and
        // ends in the handler below.
        transaction.commit();
        return count;
    } catch (const StoreError &failure) {
        *error = QStringLiteral("key rotation of database %1 failed, nothing was changed: %2")
                     .arg(m_sql.location().displayName(), QString::fromStdString(failure.what()));
        return std::nullopt;
    }
}

// A server still running would go on sealing with the old key until it
// noticed. On one machine that is the operator's to avoid (the server then
// refuses to write); with several instances on PostgreSQL the database can
// tell, since each names itself there.
void VaultStore::refuseWhileOtherServersConnected()
{
    if (m_sql.location().engine() != DatabaseLocation::Engine::PostgreSQL)
        return;
    // Leaves out only the backend that runs the query, so a second connection of this process
    // under the same name would count too.
    QSqlQuery others = m_sql.run(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND application_name = 'keldrona-server' AND pid <> pg_backend_pid()"));
    const int count = others.next() ? others.value(0).toInt() : 0;
    if (count > 0)
        throw StoreError(QStringLiteral("%1 connections of other keldrona-server instances are "
                                        "open; stop every instance first")
                             .arg(count)
                             .toStdString());
}
