#include "databasechange.h"
#include "fakesmtpserver.h"
#include "rawclient.h"
#include "reservedport.h"
#include "servertests.h"
#include "testaccount.h"
#include "testcertificate.h"
#include "testserver.h"

#include <QTcpServer>
#include <QtTest>
#include <array>

namespace {

// Starts the server with its SMTP server down and signs up email: the
// verification mail waits in the queue after a failed try.
bool signUpWhileSmtpIsDown(TestServer &server, RawClient &client, const QString &email)
{
    return server.start() && client.connectTo(server.host(), server.port()) &&
           resultOf(client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))) &&
           QTest::qWaitFor([&] { return server.log().contains("to " + email + " failed (try 1)"); },
                           10000);
}

} // namespace

class SmtpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void codesGoOutThroughSmtp();
    void smtpWithoutStartTlsSendsNothing();
    void mailWaitsInTheQueueUntilSmtpAnswers();
    void queuedMailExpiresWithItsCode();
    void queuedMailOfAReplacedCodeIsNotSent();
    void shutdownDuringAHungDeliveryKeepsTheMail();
    void instancesSendEachQueuedMessageOnce();
    void fakeSmtpServerGreetsEveryOpenConnection();

private:
    QStringList smtpArgs(quint16 port);
    QStringList loginArgs(quint16 port);

    QTemporaryDir m_dir;
};

// A relay on this machine: no TLS, no login.
QStringList SmtpTest::smtpArgs(quint16 port)
{
    return {"--smtp-url", QStringLiteral("smtp://127.0.0.1:%1").arg(port), "--smtp-from",
            "vault@example.org", "--smtp-plain-relay"};
}

// A mail server that wants a login, which must go over STARTTLS.
QStringList SmtpTest::loginArgs(quint16 port)
{
    QFile passwordFile(m_dir.filePath("smtp-password"));
    if (passwordFile.open(QIODevice::WriteOnly))
        passwordFile.write("pw-not-for-logs\n");
    return {"--smtp-url",           QStringLiteral("smtp://127.0.0.1:%1").arg(port),
            "--smtp-from",          "vault@example.org",
            "--smtp-user",          "mailer",
            "--smtp-password-file", passwordFile.fileName(),
            "--smtp-ca-file",       m_dir.filePath("smtp.pem")};
}

void SmtpTest::initTestCase()
{
    QVERIFY(MakeTestCertificate(m_dir.path(), "smtp", "127.0.0.1"));
}

void SmtpTest::codesGoOutThroughSmtp()
{
    FakeSmtpServer smtp;
    smtp.useStartTls(m_dir.filePath("smtp.pem"), m_dir.filePath("smtp.key"));
    const quint16 smtpPort = smtp.startListening();
    QVERIFY(smtpPort != 0);
    TestServer server(loginArgs(smtpPort));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));

    const QString email = QStringLiteral("smtp@example.org");
    QVERIFY2(resultOf(client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))),
             qPrintable(server.log()));
    QTRY_COMPARE_WITH_TIMEOUT(smtp.received().size(), 1, 10000);
    const QList<FakeSmtpServer::Received> mails = smtp.received();
    QVERIFY(mails[0].encrypted);
    QCOMPARE(mails[0].auth, QStringLiteral("%1mailer%1pw-not-for-logs").arg(QChar(0)));
    QVERIFY(mails[0].from.startsWith("<vault@example.org>"));
    QCOMPARE(mails[0].recipients, QStringList{"<smtp@example.org>"});
    QVERIFY(mails[0].data.contains("To: smtp@example.org"));
    const QRegularExpressionMatch code =
        QRegularExpression("code is (\\d{6})\\b").match(mails[0].data);
    QVERIFY(code.hasMatch());
    QVERIFY(resultOf(client.call("AccountVerify", {email, "cred", code.captured(1)})));

    QVERIFY(QDir(server.outboxPath()).entryList({"*.eml"}).isEmpty());
    QVERIFY(!server.log().contains("pw-not-for-logs"));
    QVERIFY(server.log().contains("sent to smtp@example.org"));
}

// STARTTLS stripped on the way (or never offered): neither the login nor
// the mail is sent in the clear; the mail waits in the queue.
void SmtpTest::smtpWithoutStartTlsSendsNothing()
{
    FakeSmtpServer smtp;
    const quint16 smtpPort = smtp.startListening();
    QVERIFY(smtpPort != 0);
    TestServer server(loginArgs(smtpPort));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    QVERIFY(resultOf(
        client.call("AccountCreateNew", TestAccount::createValues("clear@example.org", "cred"))));
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("to clear@example.org failed (try 1)"), 10000);
    QVERIFY(smtp.received().isEmpty());
    QVERIFY(changeDatabase(server, "UPDATE mail_queue SET attempts = attempts WHERE recipient = ?",
                           {"clear@example.org"}));
}

// The SMTP server accepts slowly, then refuses, then accepts: every call
// that mails a code is answered at once, and every code arrives.
void SmtpTest::mailWaitsInTheQueueUntilSmtpAnswers()
{
    const ReservedPort smtpPort;
    TestServer server(smtpArgs(smtpPort.port()));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    QElapsedTimer timer;
    const auto quickly = [&timer] {
        return timer.elapsed() < 1000;
    };

    const QString slowEmail = QStringLiteral("slow@example.org");
    {
        FakeSmtpServer slow;
        QCOMPARE(slow.startListening(smtpPort.port(), 500), smtpPort.port());
        timer.start();
        QVERIFY(resultOf(
            client.call("AccountCreateNew", TestAccount::createValues(slowEmail, "cred"))));
        QVERIFY(quickly());
        QTRY_COMPARE_WITH_TIMEOUT(slow.received().size(), 1, 20000);
    }

    // Nothing listens now: the call is still answered at once, and true.
    const QString downEmail = QStringLiteral("down@example.org");
    timer.start();
    const QJsonArray values =
        client.call("AccountCreateNew", TestAccount::createValues(downEmail, "cred"))
            .value("values")
            .toArray();
    QVERIFY(quickly());
    QCOMPARE(values[15].toBool(), true); // UserCreated
    QCOMPARE(values[19].toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("to down@example.org failed (try 1)"), 10000);

    FakeSmtpServer back;
    QCOMPARE(back.startListening(smtpPort.port()), smtpPort.port());
    QTRY_COMPARE_WITH_TIMEOUT(back.received().size(), 1, 20000);
    const QRegularExpressionMatch code =
        QRegularExpression("code is (\\d{6})\\b").match(back.received()[0].data);
    QVERIFY(code.hasMatch());
    QVERIFY(resultOf(client.call("AccountVerify", {downEmail, "cred", code.captured(1)})));
    QVERIFY(server.log().contains("sent to down@example.org"));
}

void SmtpTest::queuedMailExpiresWithItsCode()
{
    const ReservedPort smtpPort;
    TestServer server(smtpArgs(smtpPort.port()));
    RawClient client;
    QVERIFY2(signUpWhileSmtpIsDown(server, client, "lost@example.org"), qPrintable(server.log()));
    // The body, with its code, is stored sealed.
    QCOMPARE(changeDatabase(server,
                            "UPDATE mail_queue SET attempts = attempts "
                            "WHERE body LIKE '%code is%'",
                            {}),
             false);
    QVERIFY(
        changeDatabase(server, "UPDATE mail_queue SET attempts = attempts WHERE body <> ''", {}));
    QVERIFY(changeDatabase(server, "UPDATE mail_queue SET expires_at = 1", {}));
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("to lost@example.org dropped undelivered: what "
                                                   "it carries has expired"),
                             20000);
    // Nor did it ever reach the files unsealed, the log of SQLite's writes included.
    if (server.databaseUrl().isEmpty()) {
        for (const QString &path : {server.databasePath(), server.databasePath() + "-wal"}) {
            QFile file(path);
            QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("code is"));
        }
    }
}

// Two reset codes requested while SMTP is down: only the live one's mail
// goes out once it is back.
void SmtpTest::queuedMailOfAReplacedCodeIsNotSent()
{
    const ReservedPort smtpPort;
    TestServer server(smtpArgs(smtpPort.port()));
    RawClient client;
    const QString email = QStringLiteral("twice@example.org");
    QVERIFY2(signUpWhileSmtpIsDown(server, client, email), qPrintable(server.log()));
    QVERIFY(resultOf(client.call("AccountResetPW_req", {email})));
    QVERIFY(resultOf(client.call("AccountResetPW_req", {email})));

    FakeSmtpServer back;
    QCOMPARE(back.startListening(smtpPort.port()), smtpPort.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.log().count("dropped undelivered: its code was replaced"), 1,
                              20000);
    // The verification mail and the second reset mail.
    QTRY_COMPARE_WITH_TIMEOUT(back.received().size(), 2, 20000);
    QStringList resetCodes;
    for (const FakeSmtpServer::Received &mail : back.received()) {
        const QRegularExpressionMatch code =
            QRegularExpression("reset code is (\\d{6})\\b").match(mail.data);
        if (code.hasMatch())
            resetCodes << code.captured(1);
    }
    QCOMPARE(resetCodes.size(), 1);
    QVERIFY(resultOf(client.call("AccountResetPW", {email, resetCodes[0], "newcred"})));
}

// The SMTP server takes the connection and never answers: the server still
// stops at once and cleanly, and the message waits in the queue.
void SmtpTest::shutdownDuringAHungDeliveryKeepsTheMail()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TestServer server(smtpArgs(silent.serverPort()));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));
    QVERIFY(resultOf(
        client.call("AccountCreateNew", TestAccount::createValues("hung@example.org", "cred"))));
    QVERIFY(silent.waitForNewConnection(10000));

    QElapsedTimer stopping;
    stopping.start();
    server.stop();
    QCOMPARE(server.lastExitCode(), 0);
    QVERIFY2(stopping.elapsed() < 6000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY2(server.log().contains("to hung@example.org abandoned at shutdown; kept queued"),
             qPrintable(server.log()));
    QVERIFY(changeDatabase(server, "UPDATE mail_queue SET attempts = attempts WHERE recipient = ?",
                           {"hung@example.org"}));
}

// Two instances on one database deliver the one queue: each message goes out
// once, whichever instance queued it.
void SmtpTest::instancesSendEachQueuedMessageOnce()
{
    FakeSmtpServer smtp;
    const quint16 smtpPort = smtp.startListening(0, 20); // slow enough for the senders to overlap
    QVERIFY(smtpPort != 0);
    TestServer first(smtpArgs(smtpPort));
    QVERIFY2(first.start(), qPrintable(first.log()));
    TestServer second(smtpArgs(smtpPort));
    second.shareStorageWith(first);
    QVERIFY2(second.start(), qPrintable(second.log()));
    QStringList expected;
    for (TestServer *server : {&first, &second, &first, &second, &first, &second}) {
        RawClient client;
        QVERIFY(client.connectTo(server->host(), server->port()));
        const QString email = QStringLiteral("once%1@example.org").arg(expected.size());
        QVERIFY(resultOf(client.call("AccountCreateNew", TestAccount::createValues(email, "c"))));
        expected << QStringLiteral("<%1>").arg(email);
    }
    const auto sentLines = [&] {
        return first.log().count(QStringLiteral(" sent to once")) +
               second.log().count(QStringLiteral(" sent to once"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(sentLines(), int(expected.size()), 20000);
    QStringList recipients;
    for (const FakeSmtpServer::Received &mail : smtp.received())
        recipients += mail.recipients;
    recipients.sort();
    QCOMPARE(recipients, expected);
}

// The instances above connect at the same time: the stand-in must not keep
// one waiting behind another.
void SmtpTest::fakeSmtpServerGreetsEveryOpenConnection()
{
    FakeSmtpServer smtp;
    const quint16 port = smtp.startListening();
    QVERIFY(port != 0);
    std::array<QTcpSocket, 3> connections;
    for (QTcpSocket &connection : connections)
        connection.connectToHost(QHostAddress::LocalHost, port);
    for (QTcpSocket &connection : connections) {
        QVERIFY(connection.waitForReadyRead(5000));
        QCOMPARE(connection.readLine(), QByteArray("220 fake ESMTP\r\n"));
    }
}

std::unique_ptr<QObject> makeSmtpTest()
{
    return std::make_unique<SmtpTest>();
}

#include "smtptest.moc"
