/*
 * Drives a real server process and the client's database layer against each other to check when
 * connections are encrypted, which server certificates a client accepts, and that no login call
 * reaches a server the client has refused. initTestCase makes the certificate files, then starts
 * one TLS server and registers one account, and most tests share all three. Since that server's
 * log keeps growing, a test notes its size before acting and looks only at what came after. The
 * settings file carries host, port and certificate to TdmDatabase, while tests of TSQLConnection
 * set the same values as parameters. Table tests of the policy and the option parser need the
 * certificate files but no connection.
 */
#include "dm_database.h"
#include "errorof.h"
#include "framecodec.h"
#include "rawclient.h"
#include "serveroptions.h"
#include "tdbxerror.h"
#include "testaccount.h"
#include "testcertificate.h"
#include "testserver.h"
#include "tlspolicy.h"
#include "tsqlconnection.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Correct Horse 1");
const QString kLocalhost = QStringLiteral("localhost");
// This is the TLS library's own wording, compared letter for letter in
// rejectedServerGetsNoCredential, so a library that words it differently fails that test without
// any change in behaviour.
const QString kHostMismatch =
    QStringLiteral("The host name did not match any of the valid hosts for this certificate");

// Fills the three settings that TdmDatabase connects by. An empty certificate together with a
// loopback host selects plain TCP, which plainClientAgainstTlsServer relies on.
void writeSettings(const QString &host, quint16 port, const QString &certificate)
{
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerIP), host);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerPort),
                      QString::number(port));
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerCertificate), certificate);
}

} // namespace

// TLS between client and server, on loopback with self-signed certificates
// made for "localhost" at test time.
class TestTls : public QObject
{
    Q_OBJECT

private:
    QString path(const QString &name) const { return m_certDir.filePath(name); }
    // Pass the log size taken before the action under test. The server is shared, so without the
    // offset a login made by an earlier test would satisfy, or break, a check on the log.
    QString serverLogSince(qsizetype from) const { return m_server->log().mid(from); }
    QList<QSslCertificate> serverCertificate() const;

    // Holds server.pem, server.key, other.pem, other.key and garbage.pem. The directory and its
    // files go when the test object is destroyed, so they outlast the server that was given their
    // paths.
    QTemporaryDir m_certDir;
    QTemporaryDir m_settingsDir;
    // Built in initTestCase and not with the object, because its command line names certificate
    // files that have to exist first.
    std::unique_ptr<TestServer> m_server;
    // One account shared by the login tests; entries stored under it by one data row are still
    // there for the next.
    TestAccount m_account;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loopbackHosts_data();
    void loopbackHosts();
    void tlsChoice_data();
    void tlsChoice();
    void serverOptions_data();
    void serverOptions();
    void serverRefusesClearNetworkListen_data();
    void serverRefusesClearNetworkListen();

    void certifiedLoginListsEntries_data();
    void certifiedLoginListsEntries();
    void rejectedServerGetsNoCredential_data();
    void rejectedServerGetsNoCredential();
    void plainClientAgainstTlsServer();
    void tlsClientAgainstPlainServer();
    void monitorConnectionFollowsRule();
    void failedHandshakeClosesOnlyThatConnection();
    void everyFailedHandshakeIsLoggedAfterManySessions();
    void handshakesCountTowardsTheCaps();
    void certificateKeyWrittenEmptyWhenAbsent();
};

// Reads the file again at each call. The result is empty if the file cannot be read, so the
// callers that use constFirst() depend on initTestCase having made it.
QList<QSslCertificate> TestTls::serverCertificate() const
{
    return QSslCertificate::fromPath(path(QStringLiteral("server.pem")));
}

// The order matters: certificates before the server that loads them, the settings directory before
// any test writes settings, and the server before the account. A failed step returns at once,
// leaving m_server null or m_account unset.
void TestTls::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    QVERIFY(m_settingsDir.isValid());
    const QString localhost = QStringLiteral("localhost");
    QVERIFY(MakeTestCertificate(m_certDir.path(), QStringLiteral("server"), localhost));
    // Another self-signed certificate for the same name, with a key of another kind.
    QVERIFY(MakeTestCertificate(m_certDir.path(), QStringLiteral("other"), localhost,
                                {QStringLiteral("-newkey"), QStringLiteral("rsa:2048")}));
    // The PEM markers are right and only the body is wrong, so a check that merely looked for the
    // BEGIN line would take this file for a certificate.
    QFile garbage(path(QStringLiteral("garbage.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    garbage.close();

    SetSettingsDirectoryForTesting(m_settingsDir.path());
    m_server = std::make_unique<TestServer>(
        QStringList{QStringLiteral("--tls-cert"), path(QStringLiteral("server.pem")),
                    QStringLiteral("--tls-key"), path(QStringLiteral("server.key"))});
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));

    // The server speaks only TLS, so even the account has to be made over an encrypted connection,
    // with the server's own certificate as the trusted one.
    RawClient raw;
    QVERIFY(raw.connectEncrypted(kLocalhost, m_server->port(), serverCertificate()));
    const QString email = QStringLiteral("tls.user@example.com");
    // The raw client sends what it is given, so the password is encoded here by hand.
    // LoginSuccessful is later called with the plain kPassword and has to arrive at the same
    // credential.
    const auto account =
        TestAccount::createVerified(raw, *m_server, email, EncodeLoginPassword(email, kPassword));
    QVERIFY(account);
    m_account = *account;
}

void TestTls::init()
{
    // Runs before each test and each data row, so a certificate setting written by one row cannot
    // decide how the next one connects.
    QFile::remove(SettingsFilePath());
}

void TestTls::cleanupTestCase()
{
    // Done while m_settingsDir still exists, so the override does not outlive the directory it
    // names.
    SetSettingsDirectoryForTesting(QString());
}

void TestTls::loopbackHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("localhost in capitals") << "LocalHost" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("end of 127/8") << "127.255.255.254" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("a name ending in localhost") << "evil-localhost" << false;
    QTest::newRow("a subdomain named localhost") << "localhost.example.org" << false;
    QTest::newRow("just past 127/8") << "128.0.0.1" << false;
    QTest::newRow("private address") << "10.0.0.1" << false;
    QTest::newRow("any address") << "0.0.0.0" << false;
    QTest::newRow("IPv6 next to ::1") << "::2" << false;
    QTest::newRow("public name") << "example.org" << false;
}

void TestTls::loopbackHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(TlsPolicy::IsLoopbackHost(host), loopback);
}

// The rule in two parts: a network host gets TLS with or without a file, and a loopback host gets
// it only when a file is named.
void TestTls::tlsChoice_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<bool>("tls");
    QTest::newRow("loopback, no file: plain") << "localhost" << false << false;
    QTest::newRow("loopback address, no file: plain") << "127.0.0.1" << false << false;
    QTest::newRow("loopback with a file: TLS") << "localhost" << true << true;
    QTest::newRow("network host: TLS") << "vault.example.org" << false << true;
    QTest::newRow("network address with a file: TLS") << "192.0.2.7" << true << true;
}

void TestTls::tlsChoice()
{
    QFETCH(QString, host);
    QFETCH(bool, withCertificate);
    QFETCH(bool, tls);
    const auto configuration =
        TlsPolicy::ForHost(host, withCertificate ? path(QStringLiteral("server.pem")) : QString());
    QCOMPARE(configuration.has_value(), tls);
    // An empty optional stands for plain TCP, and reading through it below would be undefined
    // behaviour.
    if (!tls)
        return;
    QCOMPARE(configuration->protocol(), QSsl::TlsV1_2OrLater);
    QCOMPARE(configuration->peerVerifyMode(), QSslSocket::VerifyPeer);
    // Checks both directions: the file's certificate is among the authorities when it was named,
    // and is absent when it was not.
    QCOMPARE(configuration->caCertificates().contains(serverCertificate().constFirst()),
             withCertificate);
    if (!withCertificate)
        return; // the system's authorities, loaded when needed
    // The file adds to the system's authorities instead of replacing them.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // The loop below passes without checking anything if the list is empty, so this line makes a
    // machine without system authorities fail instead.
    QVERIFY(!system.isEmpty());
    for (const QSslCertificate &authority : system)
        QVERIFY(configuration->caCertificates().contains(authority));
}

// An empty error text means the options are accepted. The tls column counts only for those rows,
// since serverOptions returns before reading it when an error is expected.
void TestTls::serverOptions_data()
{
    const QString cert = path(QStringLiteral("server.pem"));
    const QString key = path(QStringLiteral("server.key"));
    const QString missing = path(QStringLiteral("missing.pem"));
    const QString garbage = path(QStringLiteral("garbage.pem"));
    const QString otherKey = path(QStringLiteral("other.key"));
    const QString clearText = QStringLiteral("refusing to listen on %1 without "
                                             "--tls-cert/--tls-key: credentials would cross "
                                             "the network in the clear");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("tls");

    QTest::newRow("plain on the default address") << QStringList{} << QString() << false;
    QTest::newRow("plain on 127.0.0.2")
        << QStringList{"--listen", "127.0.0.2"} << QString() << false;
    QTest::newRow("plain on ::1") << QStringList{"--listen", "::1"} << QString() << false;
    // The same address is refused a few rows further down without a certificate: TLS is what makes
    // listening on the network acceptable.
    QTest::newRow("TLS on every address")
        << QStringList{"--listen", "0.0.0.0", "--tls-cert", cert, "--tls-key", key} << QString()
        << true;
    QTest::newRow("plain on every IPv4 address")
        << QStringList{"--listen", "0.0.0.0"} << clearText.arg("0.0.0.0") << false;
    QTest::newRow("plain on every IPv6 address")
        << QStringList{"--listen", "::"} << clearText.arg("::") << false;
    QTest::newRow("plain on a network address")
        << QStringList{"--listen", "192.0.2.1"} << clearText.arg("192.0.2.1") << false;
    QTest::newRow("certificate without key")
        << QStringList{"--tls-cert", cert}
        << "--tls-cert and --tls-key go together: give both or neither" << false;
    // These arguments break two rules, a key without its certificate and a network address without
    // TLS. The expected text fixes which one is reported: the incomplete pair.
    QTest::newRow("key without certificate")
        << QStringList{"--listen", "0.0.0.0", "--tls-key", key}
        << "--tls-cert and --tls-key go together: give both or neither" << false;
    QTest::newRow("missing certificate file")
        << QStringList{"--tls-cert", missing, "--tls-key", key}
        << QStringLiteral("--tls-cert: cannot read %1: No such file or directory").arg(missing)
        << false;
    QTest::newRow("certificate file without a certificate")
        << QStringList{"--tls-cert", garbage, "--tls-key", key}
        << QStringLiteral("--tls-cert: no PEM certificate in %1").arg(garbage) << false;
    QTest::newRow("missing key file")
        << QStringList{"--tls-cert", cert, "--tls-key", missing}
        << QStringLiteral("--tls-key: cannot read %1: No such file or directory").arg(missing)
        << false;
    // The file exists and is valid PEM, but of the wrong kind, so a check for readable PEM alone
    // would not be enough.
    QTest::newRow("key file holding a certificate")
        << QStringList{"--tls-cert", cert, "--tls-key", cert}
        << QStringLiteral("--tls-key: no unencrypted PEM private key in %1").arg(cert) << false;
    // Both files are good by themselves. Only comparing the key with the certificate finds the
    // mismatch, which would otherwise surface at the first handshake.
    QTest::newRow("key of another certificate")
        << QStringList{"--tls-cert", cert, "--tls-key", otherKey}
        << QStringLiteral("--tls-key: the key in %1 does not belong to the certificate in %2")
               .arg(otherKey, cert)
        << false;
}

void TestTls::serverOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, tls);
    ServerOptions options;
    // The first argument is the program name, as in argv, so the options under test start at the
    // second.
    const ServerOptions::Parsed parsed =
        options.parse(QStringList{QStringLiteral("keldrona-server")} + arguments);
    // The text is compared before the outcome, so that a row failing for an unexpected reason
    // shows the parser's message.
    QCOMPARE(parsed.text, error);
    QCOMPARE(parsed.outcome,
             error.isEmpty() ? ServerOptions::Outcome::Run : ServerOptions::Outcome::Error);
    if (!error.isEmpty())
        return;
    QCOMPARE(options.tls.has_value(), tls);
    if (!tls)
        return;
    QCOMPARE(options.tls->protocol(), QSsl::TlsV1_2OrLater);
    QCOMPARE(options.tls->localCertificate(), serverCertificate().constFirst());
    QVERIFY(!options.tls->privateKey().isNull());
}

void TestTls::serverRefusesClearNetworkListen_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4 any") << "0.0.0.0";
    QTest::newRow("IPv6 any") << "::";
}

// Repeats the clear-text rule on the running program, where the parser's error has to become exit
// code 1. The log is compared whole, so the program may print nothing besides this one line.
void TestTls::serverRefusesClearNetworkListen()
{
    QFETCH(QString, address);
    TestServer server({QStringLiteral("--listen"), address});
    QVERIFY(!server.start());
    QCOMPARE(server.lastExitCode(), 1);
    QCOMPARE(server.log(), QStringLiteral("keldrona-server: refusing to listen on %1 without "
                                          "--tls-cert/--tls-key: credentials would cross the "
                                          "network in the clear\n")
                               .arg(address));
}

// A certificate setting can be a full path or a bare file name; the second is looked up beside the
// settings file, not in the working directory.
void TestTls::certifiedLoginListsEntries_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute path") << false;
    QTest::newRow("path beside the settings file") << true;
}

void TestTls::certifiedLoginListsEntries()
{
    QFETCH(bool, relative);
    QString setting = path(QStringLiteral("server.pem"));
    if (relative) {
        const QString copy = QDir(m_settingsDir.path()).filePath(QStringLiteral("vault-ca.pem"));
        // QFile::copy does not overwrite, so a copy left behind would make the next line fail.
        QFile::remove(copy);
        QVERIFY(QFile::copy(setting, copy));
        setting = QStringLiteral("vault-ca.pem");
    }
    writeSettings(kLocalhost, m_server->port(), setting);
    const qsizetype logStart = m_server->log().size();

    TdmDatabase dm;
    QVERIFY2(dm.LoginSuccessful(m_account.email, kPassword), qPrintable(dm.sqlCon->LastError()));
    QCOMPARE(dm.ud.UserID, m_account.userId);
    QVERIFY(dm.sqlCon->LastError().isEmpty());
    // Both rows store into the same account. With one shared title the second row could find the
    // first row's entry and pass without having stored its own.
    const QString title =
        relative ? QStringLiteral("Relative bank") : QStringLiteral("Absolute mail");
    {
        TServerMethodsKDClient proxy(dm.sqlCon->DBXConnection());
        int itemId = 0;
        QVERIFY(proxy.piCreateNew(itemId, dm.ud.UserID, 101, title, QStringLiteral("login"),
                                  QStringLiteral("scrambled"), QStringLiteral("www.x.example"),
                                  QStringLiteral("note"), QDateTime::currentDateTime(), false));
    }
    const WireTable rows = dm.LoadItemList();
    QStringList titles;
    // Column 1 holds the title. value(1) gives an empty string for a row that is too short, where
    // an index would be out of range.
    for (const QVariantList &row : rows.rows)
        titles.append(row.value(1).toString());
    QVERIFY2(titles.contains(title), qPrintable(titles.join(u',')));
    // Also shows that an accepted login does leave "AccountLogin" in the log. The tests that look
    // for its absence would prove nothing without this.
    QVERIFY(serverLogSince(logStart).contains(
        QStringLiteral("call TServerMethodsKD.AccountLogin from")));
}

void TestTls::rejectedServerGetsNoCredential_data()
{
    const QString missing = path(QStringLiteral("missing.pem"));
    const QString garbage = path(QStringLiteral("garbage.pem"));
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("error"); // %1: host:port

    QTest::newRow("another self-signed certificate")
        << kLocalhost << path(QStringLiteral("other.pem"))
        << QStringLiteral("TLS certificate of %1 was not accepted: The certificate is "
                          "self-signed, and untrusted");
    // The address leads to the very same server and its certificate is the trusted one, yet the
    // certificate names only "localhost". Trust in the certificate does not replace the check of
    // the name.
    QTest::newRow("host name the certificate does not name")
        << "127.0.0.1" << path(QStringLiteral("server.pem"))
        << QStringLiteral("TLS certificate of %1 was not accepted: ") + kHostMismatch;
    // From here on the fault lies in the client's own file, so the texts name the path and carry
    // no host and port. A bad file has to end the login and not fall back to the system's
    // authorities.
    QTest::newRow("certificate file missing")
        << kLocalhost << missing
        << QStringLiteral("The server certificate file \"%1\" cannot be read: No such file or "
                          "directory")
               .arg(missing);
    QTest::newRow("certificate file without a certificate")
        << kLocalhost << garbage
        << QStringLiteral("The server certificate file \"%1\" holds no PEM certificate")
               .arg(garbage);
    QTest::newRow("private key named as certificate")
        << kLocalhost << path(QStringLiteral("server.key"))
        << QStringLiteral("The server certificate file \"%1\" holds no PEM certificate")
               .arg(path(QStringLiteral("server.key")));
}

// Every row must leave the client disconnected, logged out and with the exact reason in LastError,
// and the server without a login call.
void TestTls::rejectedServerGetsNoCredential()
{
    QFETCH(QString, host);
    QFETCH(QString, certificate);
    QFETCH(QString, error);
    writeSettings(host, m_server->port(), certificate);
    const qsizetype logStart = m_server->log().size();

    TdmDatabase dm;
    QVERIFY(!dm.LoginSuccessful(m_account.email, kPassword));
    QVERIFY(!dm.sqlCon->Connected());
    QVERIFY(!dm.ud.LoggedIn);
    QCOMPARE(dm.sqlCon->LastError(),
             error.contains(QLatin1StringView("%1"))
                 ? error.arg(QStringLiteral("%1:%2").arg(host).arg(m_server->port()))
                 : error);
    // The login call blocks until its answer, and the server logs a call
    // before it answers: a credential that got through would show here.
    QVERIFY2(!serverLogSince(logStart).contains(QLatin1StringView("AccountLogin")),
             qPrintable(serverLogSince(logStart)));
}

void TestTls::plainClientAgainstTlsServer()
{
    // An empty certificate setting with a loopback host makes the client choose plain TCP, the one
    // way to get a clear-text login attempt sent to this server.
    writeSettings(kLocalhost, m_server->port(), QString());
    const qsizetype logStart = m_server->log().size();
    TdmDatabase dm;
    // Plain TCP connects; the server ends it at the first bytes that are no handshake.
    const QString error = errorOf([&] { dm.LoginSuccessful(m_account.email, kPassword); });
    QCOMPARE(error, QStringLiteral("Connection to localhost:%1 was closed by the server")
                        .arg(m_server->port()));
    QVERIFY(!dm.ud.LoggedIn);
    // The log comes from another process and may lag behind the closed connection, so this polls.
    // The check for AccountLogin follows it, when the server is known to have dealt with this
    // connection.
    QTRY_VERIFY(serverLogSince(logStart).contains(
        QLatin1StringView("TLS handshake with 127.0.0.1 failed")));
    QVERIFY(!serverLogSince(logStart).contains(QLatin1StringView("AccountLogin")));
}

// The mirror case: naming a certificate makes the client insist on TLS, and a server that does not
// speak it must not bring the client back to clear text. The test uses its own server because the
// shared one has TLS.
void TestTls::tlsClientAgainstPlainServer()
{
    TestServer plain;
    QVERIFY(plain.start());
    TSQLConnection connection;
    connection.SetParam(QStringLiteral("HostName"), kLocalhost);
    connection.SetParam(QStringLiteral("Port"), QString::number(plain.port()));
    connection.SetParam(QStringLiteral("ServerCertificate"), path(QStringLiteral("server.pem")));
    const QString error = errorOf([&] { connection.Open(); });
    // Only the start is compared, as the reason after "failed: " comes from the TLS layer.
    QVERIFY2(error.startsWith(
                 QStringLiteral("TLS handshake with localhost:%1 failed: ").arg(plain.port())),
             qPrintable(error));
    QCOMPARE(connection.LastError(), error);
    QVERIFY(!connection.Connected());
    // No call at all may be logged, whatever its name. The whole log can be searched because this
    // server has had no other client.
    QVERIFY(!plain.log().contains(QLatin1StringView("call ")));
}

void TestTls::monitorConnectionFollowsRule()
{
    // The connectivity monitor opens a TSQLConnection and counts "open" as online.
    TSQLConnection connection;
    connection.SetConnectTimeout(std::chrono::seconds(5));
    connection.SetParam(QStringLiteral("HostName"), kLocalhost);
    connection.SetParam(QStringLiteral("Port"), QString::number(m_server->port()));
    connection.SetParam(QStringLiteral("ServerCertificate"), path(QStringLiteral("other.pem")));
    // Open has to throw and also leave nothing usable behind: a connection that still counted as
    // open would be shown as online.
    QVERIFY_THROWS_EXCEPTION(TDBXError, connection.Open());
    QVERIFY(!connection.Connected());
    QVERIFY(connection.DBXConnection() == nullptr);
    QVERIFY(connection.LastError().startsWith(QLatin1StringView("TLS certificate of localhost:")));

    // The same object is opened again after its failure, so this also checks that the new
    // certificate parameter is taken up and the old error text is cleared.
    connection.SetParam(QStringLiteral("ServerCertificate"), path(QStringLiteral("server.pem")));
    connection.Open();
    QVERIFY(connection.Connected());
    QVERIFY(connection.LastError().isEmpty());
    // The verified connection carries the protocol.
    TServerMethodsKDClient proxy(connection.DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("over TLS")), QStringLiteral("over TLS"));
}

void TestTls::failedHandshakeClosesOnlyThatConnection()
{
    // Connected before the failure is caused, so the ping at the end shows that an established
    // session survives it.
    RawClient good;
    QVERIFY(good.connectEncrypted(kLocalhost, m_server->port(), serverCertificate()));
    const qsizetype logStart = m_server->log().size();
    RawClient plain;
    QVERIFY(plain.connectTo(m_server->host(), m_server->port()));
    // A frame in clear text is no TLS record, so the server's handshake fails on its first bytes.
    plain.sendRaw(encodeFrame(QJsonObject{{"op", "ping"}, {"id", 1}}));
    QVERIFY(plain.waitForClosed());
    QTRY_VERIFY(serverLogSince(logStart).contains(
        QStringLiteral("TLS handshake with %1 failed: ").arg(m_server->host())));
    const QJsonObject pong = good.request(QJsonObject{{"op", "ping"}});
    QVERIFY2(!good.transportFailed() && !pong.contains(QLatin1StringView("error")),
             qPrintable(QJsonDocument(pong).toJson()));
}

// Sockets of finished sessions are freed, and new ones often take their
// place in memory: each new client must still be watched through its
// handshake, so that each failure is logged.
void TestTls::everyFailedHandshakeIsLoggedAfterManySessions()
{
    constexpr int kSessions = 100;
    constexpr int kFailures = 40;
    // Each client is destroyed at the end of its turn, and the ping before that shows its session
    // was fully set up. This gives the server 100 finished sessions to free.
    for (int i = 0; i < kSessions; ++i) {
        RawClient good;
        QVERIFY(good.connectEncrypted(kLocalhost, m_server->port(), serverCertificate()));
        QVERIFY(!good.request(QJsonObject{{"op", "ping"}}).contains(QLatin1StringView("error")));
    }
    // Taken after the good sessions, so the count below covers only the failures.
    const qsizetype logStart = m_server->log().size();
    for (int i = 0; i < kFailures; ++i) {
        RawClient plain;
        QVERIFY(plain.connectTo(m_server->host(), m_server->port()));
        plain.sendRaw(encodeFrame(QJsonObject{{"op", "ping"}, {"id", i}}));
        QVERIFY(plain.waitForClosed());
    }
    const QString failed = QStringLiteral("TLS handshake with %1 failed: ").arg(m_server->host());
    // The count has to reach exactly 40, one line for each failed client. It is polled because the
    // last lines may arrive after the last connection has closed.
    QTRY_COMPARE(serverLogSince(logStart).count(failed), kFailures);
}

// A client still in its handshake holds its place: many unfinished
// handshakes cannot pass the caps.
void TestTls::handshakesCountTowardsTheCaps()
{
    // With a cap of one connection per address, a single unfinished handshake is enough to fill
    // it.
    TestServer server({QStringLiteral("--tls-cert"), path(QStringLiteral("server.pem")),
                       QStringLiteral("--tls-key"), path(QStringLiteral("server.key")),
                       QStringLiteral("--max-connections-per-address"), QStringLiteral("1")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient handshaking;
    // Opens TCP and sends nothing, so the server keeps waiting for the handshake while this client
    // holds the only place.
    QVERIFY(handshaking.connectTo(server.host(), server.port()));
    RawClient refused;
    QVERIFY(!refused.connectEncrypted(kLocalhost, server.port(), serverCertificate(), 5000));
    QTRY_VERIFY2(
        server.log().contains(
            QStringLiteral(
                "refused a connection from %1: 1 connections from your address already (at "
                "most 1)")
                .arg(server.host())),
        qPrintable(server.log()));

    // The place is freed with the unfinished handshake.
    handshaking.disconnect();
    RawClient next;
    // The server may notice the disconnect late, so connecting is tried again until it works.
    // isConnected() comes first because the macro can evaluate its condition again after it held,
    // and a second connection would then meet the cap of one.
    QTRY_VERIFY_WITH_TIMEOUT(next.isConnected() || next.connectEncrypted(kLocalhost, server.port(),
                                                                         serverCertificate(), 2000),
                             15000);
    QCOMPARE(next.request(QJsonObject{{"op", "ping"}, {"id", 2}}), (QJsonObject{{"id", 2}}));
}

// Starts from settings without the certificate key, and expects the client to add it with an empty
// value, so that the user finds the key in the file and can fill it in.
void TestTls::certificateKeyWrittenEmptyWhenAbsent()
{
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerIP), kLocalhost);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerPort),
                      QString::number(m_server->port()));
    TdmDatabase dm;
    dm.initDSSConnection();
    QVERIFY(dm.dbConnectionSet);
    // The fallback "absent" tells a missing key from an empty one: only a key that was written
    // gives an empty string here. The name is spelled out instead of taken from the constant, so a
    // renamed key fails this test.
    QCOMPARE(
        ReadConfigString(section, QStringLiteral("Server certificate"), QStringLiteral("absent")),
        QString());
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("ServerCertificate")), QString());
}

QTEST_GUILESS_MAIN(TestTls)
#include "test_tls.moc"
