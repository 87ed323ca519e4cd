#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Where the vault's database is and how a connection to it is made: a SQLite
// file (the default), or a PostgreSQL database named by a URL,
// postgresql://user[:password]@host[:port]/database[?option=value&...], whose
// query options go to libpq as they stand (sslmode, sslrootcert, ...).
class DatabaseLocation
{
public:
    enum class Engine { SQLite, PostgreSQL };

    static DatabaseLocation sqliteFile(const QString &path);
    // Nothing, with a one-line reason, when the text is not such a URL.
    static std::optional<DatabaseLocation> fromUrl(const QString &url, QString *error);

    Engine engine() const { return m_engine; }
    // The SQLite file; empty on PostgreSQL.
    QString filePath() const { return m_path; }
    // The database as messages and the log name it: never with its password.
    QString displayName() const;
    // A new connection of that name, set up but not opened.
    QSqlDatabase addConnection(const QString &name) const;
    // What every connection runs once it is open.
    QStringList connectionSetup() const;

private:
    DatabaseLocation() = default;

    Engine m_engine = Engine::SQLite;
    QString m_path;
    QUrl m_url;
    QStringList m_options; // libpq's "key=value" connection options
};
