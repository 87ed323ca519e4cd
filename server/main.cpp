#include "codeissuer.h"
#include "credentialhasher.h"
#include "databasebackup.h"
#include "keyrotation.h"
#include "loginthrottle.h"
#include "mailer.h"
#include "mailqueuesender.h"
#include "serverkey.h"
#include "serverlog.h"
#include "servermethods.h"
#include "serveroptions.h"
#include "servertls.h"
#include "sessionregistry.h"
#include "shutdownsignals.h"
#include "vaultserver.h"
#include "vaultstore.h"

#include <QCoreApplication>
#include <cstdio>
#include <curl/curl.h>
#include <malloc.h>
#include <memory>
#include <sodium.h>

namespace {

constexpr int kMapApartBytes = 128 * 1024;

int fail(const QString &text)
{
    std::fprintf(stderr, "keldrona-server: %s\n", qPrintable(text));
    return 1;
}

QString senderAddress(const ServerOptions &options)
{
    return options.smtpFrom.isEmpty() ? QStringLiteral("keldrona-server@localhost")
                                      : options.smtpFrom;
}

VaultServer::Limits serverLimits(const ServerOptions &options)
{
    constexpr qint64 kMiB = 1024 * 1024;
    VaultServer::Limits limits;
    limits.maxConnections = options.maxConnections;
    limits.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    limits.idleTimeoutSeconds = options.idleTimeoutSeconds;
    limits.maxBufferedBytes = options.maxBufferedMiB * kMiB;
    limits.workers = options.workers;
    limits.maxUnsentBytesPerConnection = options.maxUnsentMiB * kMiB;
    limits.maxUnsentBytes = options.maxUnsentTotalMiB * kMiB;
    limits.trustedProxies = options.trustedProxies;
    return limits;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt calls tzset() for every local-time conversion; with TZ unset glibc
    // then re-reads /etc/localtime each time under a global lock, which
    // serialises the workers. Naming the file lets glibc keep what it read.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Requests and replies of megabytes come and go on every worker. glibc
    // raises its threshold for mapping a block apart to the largest block
    // freed, so such blocks then come from the workers' heaps, which keep
    // them resident long after; held at glibc's starting value, each large
    // block is mapped apart and given back when freed.
    mallopt(M_MMAP_THRESHOLD, kMapApartBytes);
    QCoreApplication app(argc, argv);
    ServerOptions options;
    const ServerOptions::Parsed parsed = options.parse(app.arguments());
    if (parsed.outcome == ServerOptions::Outcome::Help) {
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    }
    if (parsed.outcome == ServerOptions::Outcome::Error)
        return fail(parsed.text);
    if (sodium_init() < 0)
        return fail(QStringLiteral("cannot initialise libsodium"));
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return fail(QStringLiteral("cannot initialise libcurl"));

    QString error;
    if (!options.backupPath.isEmpty()) {
        const QString databasePath = options.database.filePath();
        if (!DatabaseBackup::run(databasePath, options.backupPath, &error))
            return fail(error);
        std::printf("keldrona-server: database %s backed up to %s\n", qPrintable(databasePath),
                    qPrintable(options.backupPath));
        return 0;
    }
    VaultStore store(options.database);
    if (!store.open(&error))
        return fail(error);
    if (!options.rotateKeyPath.isEmpty())
        return KeyRotation::run(store, options.keyFilePath, options.rotateKeyPath, &error)
                   ? 0
                   : fail(error);
    Mailer mailer(senderAddress(options), OutboxWriter(options.outboxPath));
    std::unique_ptr<MailQueueSender> mailQueue;
    if (!options.smtpUrl.isEmpty()) {
        mailQueue = std::make_unique<MailQueueSender>(
            store.mailQueue(), senderAddress(options),
            SmtpSender(options.smtpUrl, options.smtpUser, options.smtpPassword,
                       {options.smtpPlainRelay, options.smtpCaFile}));
        mailer.useQueue(store.mailQueue(), *mailQueue);
    }
    if (!mailer.prepare(&error))
        return fail(error);
    if (options.testFastHashing)
        ServerLog::line(QStringLiteral("warning: --test-fast-hashing weakens stored credentials; "
                                       "for test suites only"));
    const CredentialHasher hasher(options.testFastHashing
                                      ? CredentialHasher::Strength::TestOnlyFast
                                      : CredentialHasher::Strength::Interactive);
    CodeIssuer codes(store.accounts(), store.codeLimits(), hasher);
    SessionRegistry sessions(store.sessions());
    LoginThrottle throttle(store.loginCounts());
    ServerMethods methods(
        ServerServices{store.accounts(), store.items(), hasher, codes, sessions, throttle, mailer});

    int exitCode = 0;
    {
        VaultServer server(methods, serverLimits(options));
        if (options.tls) {
            server.useTls(*options.tls);
            ServerLog::line(QStringLiteral("serving TLS 1.2 or newer with the certificate %1")
                                .arg(ServerTls::describe(*options.tls)));
        }
        if (!server.listen(options.listenAddress, options.port, &error))
            return fail(error);
        // Last of the start-up checks, so that a start that fails for another
        // reason makes no key file; nothing is served before app.exec().
        if (!ServerKey::install(store.key(), options.keyFilePath, &error))
            return fail(error);
        // Queued bodies are sealed: delivery starts once the key is in place.
        if (mailQueue)
            mailQueue->start();
        ShutdownSignals stopSignals;
        QObject::connect(&stopSignals, &ShutdownSignals::shutdownRequested, &app, [&] {
            ServerLog::line(QStringLiteral("shutting down"));
            server.shutdown();
            app.quit();
        });
        std::printf("keldrona-server listening on %s:%u\n", qPrintable(server.address().toString()),
                    unsigned(server.port()));
        std::fflush(stdout);
        exitCode = app.exec();
    }
    // libcurl is cleaned up only once no delivery can be running.
    if (mailQueue)
        mailQueue->stop();
    curl_global_cleanup();
    return exitCode;
}
