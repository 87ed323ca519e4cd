#include "schemamigrations.h"

#include "sqldialect.h"

#include <QList>

namespace {

struct Step
{
    int version;
    QList<const char *> statements; // "{key}": the dialect's generated key column
};

// Version 1 kept entry texts in the clear and was never in production use:
// no step leads from it. A new database gets every step.
const QList<Step> &steps()
{
    static const QList<Step> all{
        {2,
         {"CREATE TABLE IF NOT EXISTS users ("
          " id {key},"
          " email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE, credential_hash TEXT NOT NULL,"
          " company TEXT, title TEXT, first_name TEXT, last_name TEXT, mobile TEXT, phone TEXT,"
          " address_line1 TEXT, address_line2 TEXT, city TEXT, county TEXT, post_code TEXT,"
          " country TEXT, user_type_id INTEGER NOT NULL,"
          " verified INTEGER NOT NULL DEFAULT 0, active INTEGER NOT NULL DEFAULT 0,"
          " created_at BIGINT NOT NULL)",
          "CREATE TABLE IF NOT EXISTS codes ("
          " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " purpose TEXT NOT NULL, code_hash TEXT NOT NULL, expires_at BIGINT NOT NULL,"
          " attempts_left INTEGER NOT NULL, PRIMARY KEY (user_id, purpose))",
          "CREATE TABLE IF NOT EXISTS sessions ("
          " token_hash TEXT PRIMARY KEY,"
          " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " created_at BIGINT NOT NULL, last_used BIGINT NOT NULL)",
          "CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id)",
          "CREATE TABLE IF NOT EXISTS items ("
          " id {key},"
          " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " group_id INTEGER NOT NULL, title TEXT, login_account TEXT, login_pass TEXT,"
          " web_url TEXT, note TEXT, entry_date BIGINT NOT NULL, favourite INTEGER NOT NULL,"
          " modified_at BIGINT NOT NULL)",
          "CREATE INDEX IF NOT EXISTS items_user ON items(user_id)"}},
        // The mail queue (some databases of version 2 have it already), and the
        // login throttle's counts, in the database so that every instance on
        // it counts the same tries.
        {3,
         {"CREATE TABLE IF NOT EXISTS mail_queue ("
          " id {key},"
          " recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,"
          " expires_at BIGINT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
          " next_attempt_at BIGINT NOT NULL)",
          "CREATE TABLE login_pairs ("
          " pair_key TEXT PRIMARY KEY, failures INTEGER NOT NULL DEFAULT 0,"
          " last_failure_ms BIGINT NOT NULL DEFAULT 0, held_until_ms BIGINT NOT NULL DEFAULT 0,"
          " last_success_ms BIGINT NOT NULL DEFAULT -1)",
          "CREATE TABLE login_accounts ("
          " account_key TEXT PRIMARY KEY, spent_ms BIGINT NOT NULL DEFAULT 0,"
          " updated_ms BIGINT NOT NULL DEFAULT 0)"}},
        // Limits on codes per account, shared by every instance: the code
        // mails and wrong attempts of each; and the code a queued mail
        // carries, so that a mail whose code was replaced is not sent.
        {4,
         {"CREATE TABLE code_events ("
          " id {key},"
          " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
          " kind TEXT NOT NULL, at_ms BIGINT NOT NULL)",
          "CREATE INDEX code_events_user ON code_events(user_id, kind, at_ms)",
          "CREATE INDEX codes_hash ON codes(code_hash)",
          "ALTER TABLE mail_queue ADD COLUMN code_hash TEXT"}},
        // A user's entries in the order they were made straight from the
        // index: PostgreSQL sends the list as it reads it instead of sorting
        // it first (SQLite's index on the user already held its rows in order).
        {5, {"CREATE INDEX items_user_order ON items(user_id, id)", "DROP INDEX items_user"}},
    };
    return all;
}

} // namespace

int SchemaMigrations::latestVersion()
{
    return steps().constLast().version;
}

QString SchemaMigrations::metaTable()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, "
                          "value TEXT NOT NULL)");
}

std::optional<QStringList> SchemaMigrations::statementsFrom(int version, const SqlDialect &dialect,
                                                            QString *error)
{
    if (version > latestVersion()) {
        *error = QStringLiteral("schema version %1 is newer than this server's (%2): a newer "
                                "server has migrated it")
                     .arg(version)
                     .arg(latestVersion());
        return std::nullopt;
    }
    if (version != 0 && version < steps().constFirst().version) {
        *error = QStringLiteral("schema version %1 cannot be migrated by this server (it knows "
                                "versions %2 to %3)")
                     .arg(version)
                     .arg(steps().constFirst().version)
                     .arg(latestVersion());
        return std::nullopt;
    }
    QStringList statements;
    for (const Step &step : steps())
        if (step.version > version)
            for (const char *statement : step.statements)
                statements << QString::fromLatin1(statement).replace(QStringLiteral("{key}"),
                                                                     dialect.generatedKey);
    return statements;
}
