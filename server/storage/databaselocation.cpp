#include "databaselocation.h"

#include <QUrlQuery>

namespace {

constexpr int kBusyTimeoutMs = 10000;
// Instances name themselves to PostgreSQL, so that a key rotation can tell
// whether any of them is still connected.
const QString kApplicationName = QStringLiteral("keldrona-server");
const QString kConnectTimeoutSeconds = QStringLiteral("10");

// libpq's option values are passed without quoting.
bool plainOptionText(const QString &text)
{
    return !text.isEmpty() && !text.contains(u' ') && !text.contains(u';') &&
           !text.contains(u'\'') && !text.contains(u'\\') && !text.contains(u'=');
}

} // namespace

DatabaseLocation DatabaseLocation::sqliteFile(const QString &path)
{
    DatabaseLocation location;
    location.m_path = path;
    return location;
}

std::optional<DatabaseLocation> DatabaseLocation::fromUrl(const QString &url, QString *error)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() ||
        (scheme != QStringLiteral("postgresql") && scheme != QStringLiteral("postgres"))) {
        *error = QStringLiteral("not a PostgreSQL URL (postgresql://user@host:port/database)");
        return std::nullopt;
    }
    if (parsed.path().size() < 2 || parsed.path().indexOf(u'/', 1) >= 0) {
        *error = QStringLiteral("the URL names no database (postgresql://user@host:port/database)");
        return std::nullopt;
    }
    DatabaseLocation location;
    location.m_engine = Engine::PostgreSQL;
    location.m_url = parsed;
    QStringList given;
    for (const auto &[key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        if (!plainOptionText(key) || !plainOptionText(value)) {
            *error = QStringLiteral("the URL's option %1 needs a plain value (no blanks, quotes, "
                                    "semicolons or backslashes)")
                         .arg(key);
            return std::nullopt;
        }
        location.m_options << key + u'=' + value;
        given << key;
    }
    if (!given.contains(QStringLiteral("application_name")))
        location.m_options << QStringLiteral("application_name=") + kApplicationName;
    if (!given.contains(QStringLiteral("connect_timeout")))
        location.m_options << QStringLiteral("connect_timeout=") + kConnectTimeoutSeconds;
    return location;
}

QString DatabaseLocation::displayName() const
{
    return m_engine == Engine::SQLite ? m_path : m_url.toString(QUrl::RemovePassword);
}

QSqlDatabase DatabaseLocation::addConnection(const QString &name) const
{
    if (m_engine == Engine::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(m_url.host());
    db.setPort(m_url.port());
    db.setUserName(m_url.userName());
    db.setPassword(m_url.password());
    db.setDatabaseName(m_url.path().mid(1));
    db.setConnectOptions(m_options.join(u';'));
    return db;
}

QStringList DatabaseLocation::connectionSetup() const
{
    // The vault's tables are small enough to stay in memory, where reading a
    // page out of order costs little more than the next one; at the default
    // (4, for spinning disks) PostgreSQL sorts a user's entries rather than
    // read them in order through the index.
    if (m_engine == Engine::PostgreSQL)
        return {QStringLiteral("SET random_page_cost = 1.1")};
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
            QStringLiteral("PRAGMA foreign_keys=ON")};
}
