#include "fakesmtpserver.h"
#include "rawclient.h"
#include "reservedport.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QtTest>

namespace {

bool resultOf(const QJsonObject &reply)
{
    return reply.value("values").toArray().last().toBool();
}

} // namespace

class SmtpTest : public QObject
{
    Q_OBJECT

private slots:
    void codesGoOutThroughSmtp();
    void undeliverableMailAnswersFalse();

private:
    QStringList smtpArgs(quint16 port);

    QTemporaryDir m_dir;
};

QStringList SmtpTest::smtpArgs(quint16 port)
{
    QFile passwordFile(m_dir.filePath("smtp-password"));
    if (passwordFile.open(QIODevice::WriteOnly))
        passwordFile.write("pw-not-for-logs\n");
    return {"--smtp-url",           QStringLiteral("smtp://127.0.0.1:%1").arg(port),
            "--smtp-from",          "vault@example.org",
            "--smtp-user",          "mailer",
            "--smtp-password-file", passwordFile.fileName()};
}

void SmtpTest::codesGoOutThroughSmtp()
{
    FakeSmtpServer smtp;
    const quint16 smtpPort = smtp.startListening();
    QVERIFY(smtpPort != 0);
    TestServer server(smtpArgs(smtpPort));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));

    const QString email = QStringLiteral("smtp@example.org");
    QVERIFY2(resultOf(client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))),
             qPrintable(server.log()));
    const QList<FakeSmtpServer::Received> mails = smtp.received();
    QCOMPARE(mails.size(), 1);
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

void SmtpTest::undeliverableMailAnswersFalse()
{
    const ReservedPort closed;
    TestServer server(smtpArgs(closed.port()));
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient client;
    QVERIFY(client.connectTo(server.host(), server.port()));

    const QString email = QStringLiteral("lost@example.org");
    const QJsonArray values =
        client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))
            .value("values")
            .toArray();
    QCOMPARE(values[15].toBool(), false); // UserCreated
    QCOMPARE(values[19].toBool(), false);
    QVERIFY(server.log().contains("to lost@example.org failed: SMTP"));
    // No account was left behind without its code.
    const QJsonObject login = client.call("AccountLogin", {email, "cred"});
    QCOMPARE(login.value("values").toArray()[2].toObject().value("rows").toArray().size(), 0);
}

std::unique_ptr<QObject> makeSmtpTest()
{
    return std::make_unique<SmtpTest>();
}

#include "smtptest.moc"
