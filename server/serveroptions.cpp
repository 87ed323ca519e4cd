/*
 * Turns the command line, and one environment variable, into the fields of ServerOptions, stopping
 * at the first problem with a text for the user. parse() does the simple options itself and leaves
 * linked ones to the local readers, which return false and fill an error string. The order counts:
 * the listen address comes before the TLS check, the database before the default key path, and the
 * SMTP user and password before the relay check. Fields are written along the way, so after an
 * error they may be half filled; only Outcome::Run means a complete set.
 */
#include "serveroptions.h"

#include "serverkey.h"
#include "servertls.h"

#include <QCommandLineParser>
#include <QFile>
#include <QProcessEnvironment>
#include <optional>

namespace {

// Used for the lookup and for the error text; the help of --smtp-password-file spells the name out
// again and has to change with it.
const QString kPasswordVariable = QStringLiteral("KELDRONA_SMTP_PASSWORD");

// Both bounds are included. Empty text, trailing letters as in "12x" and numbers too big for an
// int fail in toInt(); for a port, 65535 passes and 65536 is out of range. The caller words the
// error, so nothing here says which of these it was.
std::optional<int> parseInteger(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

QList<QCommandLineOption> optionList()
{
    // Naming a value is what makes an option take one; the options built without this helper are
    // plain switches.
    auto value = [](const char *name, const char *help, const char *valueName) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                  QString::fromLatin1(valueName));
    };
    // The defaults quoted in these texts are only prose. No default is given to
    // QCommandLineOption, so value() of an absent option is an empty string, and a changed default
    // has to be changed here as well.
    return {
        value("listen", "Address to listen on (default 127.0.0.1).", "address"),
        value("port", "TCP port (default 45050; 0 picks a free one).", "port"),
        value("db", "SQLite database file (default vault.db).", "file"),
        value("database",
              "PostgreSQL database instead of SQLite: postgresql://user@host:port/database "
              "(needs --key-file).",
              "url"),
        value("outbox", "Folder for .eml files when no SMTP server is set (default outbox).",
              "folder"),
        value("key-file",
              "Vault key file sealing the entries (default: the database path plus .key; made "
              "at first start).",
              "file"),
        value("rotate-key",
              "Re-seal every entry under this key file (made when absent), then exit.", "file"),
        value("backup",
              "Write a consistent copy of the SQLite database (--db) to this new file, also "
              "while a server runs on it, then exit. Keep the key file apart from it.",
              "file"),
        value("smtp-url", "SMTP server, e.g. smtps://mail.example.com:465.", "url"),
        value("smtp-from", "Sender address of the server's mail.", "address"),
        value("smtp-user", "SMTP user name.", "name"),
        QCommandLineOption(QStringLiteral("smtp-plain-relay"),
                           QStringLiteral("Send through smtp:// even when the server offers no "
                                          "STARTTLS: for a relay on this machine only; refused "
                                          "with an SMTP user or password.")),
        value("smtp-ca-file",
              "PEM certificates of the authorities that vouch for the SMTP server, instead of "
              "the system's.",
              "file"),
        value("smtp-password-file",
              "File holding the SMTP password (else $KELDRONA_SMTP_PASSWORD).", "file"),
        value("max-connections", "Most connections served at once (default 256).", "count"),
        value("max-connections-per-address",
              "Most connections served at once from one client address (default 32).", "count"),
        value("workers",
              "Threads that run the methods (default: twice the processors, from 4 to 8).",
              "count"),
        value("idle-timeout",
              "Seconds a connection may take from one whole request to the next before it is "
              "closed (default 300).",
              "seconds"),
        value("max-buffered-mib",
              "MiB of unfinished requests all connections together may hold; a connection that "
              "would pass it is closed (default 256).",
              "mib"),
        value("max-unsent-mib",
              "MiB of replies a client may leave unread before the server stops reading its "
              "requests; kept past the idle timeout, the connection is closed (default 4).",
              "mib"),
        value("max-unsent-total-mib",
              "MiB of unread replies all connections together may hold before new requests wait "
              "(default 256).",
              "mib"),
        value("trusted-proxy",
              "A load balancer (address or address/prefix; repeatable) whose connections start "
              "with a PROXY protocol v2 header naming the client; its connections without one "
              "are closed.",
              "address[/prefix]"),
        value("tls-cert",
              "PEM certificate chain of the server, its own certificate first; serves TLS 1.2 "
              "or newer. Without it only loopback addresses are served.",
              "file"),
        value("tls-key", "Unencrypted PEM private key of --tls-cert.", "file"),
        QCommandLineOption(QStringLiteral("test-fast-hashing"),
                           QStringLiteral("For test suites only: weakest Argon2id limits.")),
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Show this help.")),
    };
}

// Returns nothing only when the file cannot be opened; an empty file is an empty password. Line
// ends that editors add are cut, so "secret\r\n" gives "secret", while spaces at the end stay part
// of the password.
std::optional<QString> readPasswordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// Credentials cross every connection, so a listener without TLS stays on
// loopback addresses.
bool readTls(const QCommandLineParser &parser, const QHostAddress &address,
             std::optional<QSslConfiguration> *tls, QString *error)
{
    // The two flags differ exactly when one option of the pair is missing, which a single
    // comparison catches.
    const bool certificateSet = parser.isSet(QStringLiteral("tls-cert"));
    if (certificateSet != parser.isSet(QStringLiteral("tls-key"))) {
        *error = QStringLiteral("--tls-cert and --tls-key go together: give both or neither");
        return false;
    }
    if (certificateSet) {
        *tls = ServerTls::load(parser.value(QStringLiteral("tls-cert")),
                               parser.value(QStringLiteral("tls-key")), error);
        return tls->has_value();
    }
    if (address.isLoopback())
        return true;
    *error = QStringLiteral("refusing to listen on %1 without --tls-cert/--tls-key: credentials "
                            "would cross the network in the clear")
                 .arg(address.toString());
    return false;
}

// Several instances share a PostgreSQL database, and with it one key file,
// which has no database file to sit beside: it is always named.
bool readDatabase(const QCommandLineParser &parser, DatabaseLocation *database, QString *error)
{
    // Without --database the location already in *database counts, replaced by --db if given. The
    // path is checked afterwards in both cases, so an empty --db value is refused too.
    const bool file = parser.isSet(QStringLiteral("db"));
    if (!parser.isSet(QStringLiteral("database"))) {
        if (file)
            *database = DatabaseLocation::sqliteFile(parser.value(QStringLiteral("db")));
        if (!database->filePath().isEmpty())
            return true;
        *error = QStringLiteral("--db and --outbox need a path");
        return false;
    }
    if (file) {
        *error = QStringLiteral("--db and --database exclude each other: give one database");
        return false;
    }
    QString reason;
    const std::optional<DatabaseLocation> url =
        DatabaseLocation::fromUrl(parser.value(QStringLiteral("database")), &reason);
    if (!url) {
        *error = QStringLiteral("--database: %1").arg(reason);
        return false;
    }
    // Tests only that the option is there; parse() later refuses one with an empty value.
    if (!parser.isSet(QStringLiteral("key-file"))) {
        *error = QStringLiteral("--database needs --key-file: every instance on the database "
                                "uses the same key file");
        return false;
    }
    *database = *url;
    // The location is assigned only after every check has passed, so a refused --database leaves
    // the earlier one in place.
    return true;
}

// An absent option is a success that leaves *mib alone, so the caller's default stands. The upper
// bound of 65536 MiB is 64 GiB, more bytes than a 32-bit number holds: whoever converts the value
// must multiply in 64 bits.
bool readMiB(const QCommandLineParser &parser, const QString &name, int *mib, QString *error)
{
    if (!parser.isSet(name))
        return true;
    const auto value = parseInteger(parser.value(name), 1, 65536);
    if (!value) {
        *error = QStringLiteral("--%1: expected a number from 1 to 65536").arg(name);
        return false;
    }
    *mib = *value;
    return true;
}

bool readTrustedProxies(const QCommandLineParser &parser, QList<QPair<QHostAddress, int>> *subnets,
                        QString *error)
{
    // The option may be repeated, and each value adds one subnet. Without any the loop does not
    // run and the list stays as it was.
    for (const QString &text : parser.values(QStringLiteral("trusted-proxy"))) {
        QString subnet = text;
        if (!subnet.contains(u'/'))
            subnet += subnet.contains(u':') ? QStringLiteral("/128") : QStringLiteral("/32");
        const QPair<QHostAddress, int> parsed = QHostAddress::parseSubnet(subnet);
        // parseSubnet() reports bad input by a null address. The message quotes the text as typed,
        // not the one with the prefix added.
        if (parsed.first.isNull()) {
            *error =
                QStringLiteral("--trusted-proxy: not an address or address/prefix: %1").arg(text);
            return false;
        }
        subnets->append(parsed);
    }
    return true;
}

bool readUnsentLimits(const QCommandLineParser &parser, ServerOptions *options, QString *error)
{
    // The && stops at the first bad value, so the error names that option and is not overwritten
    // by the second.
    return readMiB(parser, QStringLiteral("max-unsent-mib"), &options->maxUnsentMiB, error) &&
           readMiB(parser, QStringLiteral("max-unsent-total-mib"), &options->maxUnsentTotalMiB,
                   error);
}

// Codes and the SMTP password must not cross the network in the clear:
// smtp:// needs STARTTLS unless the relay is declared plain, and a plain
// relay is never given a password.
bool readSmtpSecurity(const QCommandLineParser &parser, ServerOptions *options, QString *error)
{
    // Reads smtpUser and smtpPassword from the options, not from the parser, so parse() must have
    // filled both before.
    options->smtpPlainRelay = parser.isSet(QStringLiteral("smtp-plain-relay"));
    options->smtpCaFile = parser.value(QStringLiteral("smtp-ca-file"));
    // An absent option is skipped, but one given with an empty path is refused, since no file
    // exists under an empty name.
    if (parser.isSet(QStringLiteral("smtp-ca-file")) && !QFile::exists(options->smtpCaFile)) {
        *error = QStringLiteral("--smtp-ca-file: cannot read %1").arg(options->smtpCaFile);
        return false;
    }
    // The password may also have come from the environment: a variable left set is enough to
    // refuse the plain relay, which is why the message names it.
    if (options->smtpPlainRelay &&
        (!options->smtpUser.isEmpty() || !options->smtpPassword.isEmpty())) {
        *error = QStringLiteral("--smtp-plain-relay refuses an SMTP user or password (--smtp-user, "
                                "--smtp-password-file, %1): it would cross the network in the "
                                "clear")
                     .arg(kPasswordVariable);
        return false;
    }
    return true;
}

} // namespace

ServerOptions::Parsed ServerOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Morvale Keldrona vault server"));
    parser.addOptions(optionList());
    // parse() only reports errors, where process() would print them and end the program; here the
    // caller decides. The first argument is taken as the program name and skipped.
    if (!parser.parse(arguments))
        return {Outcome::Error, parser.errorText()};
    // Comes before the values are checked, so a bad --port next to --help still shows the help. An
    // unknown option has already failed above.
    if (parser.isSet(QStringLiteral("help")))
        return {Outcome::Help, parser.helpText()};
    if (!parser.positionalArguments().isEmpty())
        return {Outcome::Error, QStringLiteral("unexpected argument: %1")
                                    .arg(parser.positionalArguments().constFirst())};

    if (parser.isSet(QStringLiteral("listen"))) {
        const QString text = parser.value(QStringLiteral("listen"));
        // Takes literal IPv4 or IPv6 addresses only; a host name such as localhost is not looked
        // up and ends in the error.
        if (!listenAddress.setAddress(text))
            return {Outcome::Error, QStringLiteral("--listen: not an IP address: %1").arg(text)};
    }
    if (parser.isSet(QStringLiteral("port"))) {
        const auto value = parseInteger(parser.value(QStringLiteral("port")), 0, 65535);
        if (!value)
            return {Outcome::Error, QStringLiteral("--port: expected a number from 0 to 65535")};
        // The range check above makes the narrowing lossless.
        port = static_cast<quint16>(*value);
    }
    if (parser.isSet(QStringLiteral("max-connections"))) {
        const auto value = parseInteger(parser.value(QStringLiteral("max-connections")), 1, 100000);
        if (!value)
            return {Outcome::Error,
                    QStringLiteral("--max-connections: expected a positive number")};
        maxConnections = *value;
    }
    if (parser.isSet(QStringLiteral("max-connections-per-address"))) {
        const auto value =
            parseInteger(parser.value(QStringLiteral("max-connections-per-address")), 1, 100000);
        if (!value)
            return {Outcome::Error,
                    QStringLiteral("--max-connections-per-address: expected a positive number")};
        maxConnectionsPerAddress = *value;
    }
    if (parser.isSet(QStringLiteral("workers"))) {
        // 0, which stands for a choice by processor count in VaultServer::Limits, cannot be typed
        // here; leaving the option out keeps the field's default.
        const auto value = parseInteger(parser.value(QStringLiteral("workers")), 1, 64);
        if (!value)
            return {Outcome::Error, QStringLiteral("--workers: expected a number from 1 to 64")};
        workers = *value;
    }
    if (parser.isSet(QStringLiteral("max-buffered-mib"))) {
        const auto value = parseInteger(parser.value(QStringLiteral("max-buffered-mib")), 1, 65536);
        if (!value)
            return {Outcome::Error,
                    QStringLiteral("--max-buffered-mib: expected a number from 1 to 65536")};
        maxBufferedMiB = *value;
    }
    if (QString unsentError; !readUnsentLimits(parser, this, &unsentError))
        return {Outcome::Error, unsentError};
    if (QString proxyError; !readTrustedProxies(parser, &trustedProxies, &proxyError))
        return {Outcome::Error, proxyError};
    if (parser.isSet(QStringLiteral("idle-timeout"))) {
        // The upper bound is one day, and 0 is refused, so the timeout cannot be switched off this
        // way.
        const auto value = parseInteger(parser.value(QStringLiteral("idle-timeout")), 1, 86400);
        if (!value)
            return {Outcome::Error,
                    QStringLiteral("--idle-timeout: expected seconds from 1 to 86400")};
        idleTimeoutSeconds = *value;
    }
    // Must follow --listen: whether TLS is required depends on the final address, and an earlier
    // check would judge the default instead.
    if (QString tlsError; !readTls(parser, listenAddress, &tls, &tlsError))
        return {Outcome::Error, tlsError};
    if (QString storageError; !readDatabase(parser, &database, &storageError))
        return {Outcome::Error, storageError};
    if (parser.isSet(QStringLiteral("outbox")))
        outboxPath = parser.value(QStringLiteral("outbox"));
    // Checked even when the option is absent, so no path to a run leaves the outbox empty.
    if (outboxPath.isEmpty())
        return {Outcome::Error, QStringLiteral("--db and --outbox need a path")};
    // Needs the database settled, since the default path derives from its file. With --database
    // the default is never reached: readDatabase() has already insisted on --key-file.
    keyFilePath = parser.isSet(QStringLiteral("key-file"))
                      ? parser.value(QStringLiteral("key-file"))
                      : ServerKey::defaultPath(database.filePath());
    rotateKeyPath = parser.value(QStringLiteral("rotate-key"));
    // The key file is needed for every run, so empty is an error. An empty rotateKeyPath is normal
    // when nothing is to be rotated; only isSet() tells that from an option given without a path.
    if (keyFilePath.isEmpty() ||
        (parser.isSet(QStringLiteral("rotate-key")) && rotateKeyPath.isEmpty()))
        return {Outcome::Error, QStringLiteral("--key-file and --rotate-key need a path")};
    backupPath = parser.value(QStringLiteral("backup"));
    if (parser.isSet(QStringLiteral("backup")) && backupPath.isEmpty())
        return {Outcome::Error, QStringLiteral("--backup needs a path")};
    // A non-empty path is the sign that a backup is wanted, so this comes after the empty value
    // has been ruled out.
    if (!backupPath.isEmpty() && database.engine() == DatabaseLocation::Engine::PostgreSQL)
        return {Outcome::Error,
                QStringLiteral("--backup copies a SQLite database; back up a PostgreSQL "
                               "database with pg_dump (see docs/deploy.md)")};
    testFastHashing = parser.isSet(QStringLiteral("test-fast-hashing"));

    smtpUrl = parser.value(QStringLiteral("smtp-url"));
    smtpFrom = parser.value(QStringLiteral("smtp-from"));
    smtpUser = parser.value(QStringLiteral("smtp-user"));
    // One way only: a sender without a server is accepted.
    if (!smtpUrl.isEmpty() && smtpFrom.isEmpty())
        return {Outcome::Error, QStringLiteral("--smtp-url needs --smtp-from")};
    // The file wins over the environment. If it cannot be read, the start fails instead of falling
    // back to the variable, and an empty file means no password even when the variable is set.
    if (parser.isSet(QStringLiteral("smtp-password-file"))) {
        const QString path = parser.value(QStringLiteral("smtp-password-file"));
        const auto password = readPasswordFile(path);
        if (!password)
            return {Outcome::Error,
                    QStringLiteral("--smtp-password-file: cannot read %1").arg(path)};
        smtpPassword = *password;
    } else {
        // An unset variable gives an empty string, which counts as no password.
        smtpPassword = QProcessEnvironment::systemEnvironment().value(kPasswordVariable);
    }
    // Last, because it judges the user and password gathered just above, whichever source they
    // came from.
    if (QString smtpError; !readSmtpSecurity(parser, this, &smtpError))
        return {Outcome::Error, smtpError};
    return {Outcome::Run, {}};
}
