#pragma once

#include "databaselocation.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <optional>

// The server's command line.
struct ServerOptions
{
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 port = 45050;
    // --db (a SQLite file, vault.db unless named) or --database (a PostgreSQL URL).
    DatabaseLocation database = DatabaseLocation::sqliteFile(QStringLiteral("vault.db"));
    QString outboxPath = QStringLiteral("outbox");
    QString keyFilePath;   // the vault key; "<SQLite file>.key" unless named
    QString rotateKeyPath; // set: re-seal everything under this key file, then exit
    QString backupPath;    // set: write a consistent copy of the database there, then exit
    QString smtpUrl;
    QString smtpFrom;
    QString smtpUser;
    QString smtpPassword;        // from --smtp-password-file or KELDRONA_SMTP_PASSWORD
    bool smtpPlainRelay = false; // smtp:// without STARTTLS allowed; never with a password
    QString smtpCaFile;          // authorities for the SMTP server; empty: the system's
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    int idleTimeoutSeconds = 300;
    int maxBufferedMiB = 256;
    int maxUnsentMiB = 4;        // replies one client has not read
    int maxUnsentTotalMiB = 256; // the same, all connections together
    // --trusted-proxy: balancers whose connections start with a PROXY header.
    QList<QPair<QHostAddress, int>> trustedProxies;
    int workers = 0; // 0: twice the processors, from 4 to 8
    // From --tls-cert and --tls-key; without it only loopback addresses are served.
    std::optional<QSslConfiguration> tls;
    // Lowest Argon2id limits, so that test suites are not dominated by
    // hashing. Never for a real installation.
    bool testFastHashing = false;

    enum class Outcome { Run, Help, Error };
    struct Parsed
    {
        Outcome outcome = Outcome::Error;
        QString text; // help text or the one-line error
    };

    // Parses arguments (argv with the program name first) into this object.
    Parsed parse(const QStringList &arguments);
};
