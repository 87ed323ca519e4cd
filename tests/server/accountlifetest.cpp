#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QtTest>

namespace {

QJsonArray valuesOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("values")).toArray();
}

QJsonArray loginRows(const QJsonObject &reply)
{
    return valuesOf(reply).at(2).toObject().value(QStringLiteral("rows")).toArray();
}

} // namespace

class AccountLifeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullAccountLife();

private:
    std::unique_ptr<TestServer> m_server;
    RawClient m_client;
};

void AccountLifeTest::init()
{
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    QVERIFY(m_client.connectTo(m_server->host(), m_server->port()));
}

void AccountLifeTest::cleanup()
{
    m_client.disconnect();
    m_server.reset();
}

void AccountLifeTest::fullAccountLife()
{
    const QString email = QStringLiteral("Life@Example.org");
    const QJsonObject created = m_client.call(QStringLiteral("AccountCreateNew"),
                                              TestAccount::createValues(email, "firstcred"));
    const QJsonArray createdValues = valuesOf(created);
    QCOMPARE(createdValues.size(), 20);
    QCOMPARE(createdValues[15].toBool(), true);  // UserCreated
    QCOMPARE(createdValues[16].toBool(), false); // ExistingUser
    QVERIFY(createdValues[17].toInt() > 0);
    QCOMPARE(createdValues[18].toString(), QString()); // VCode never comes back
    QCOMPARE(createdValues[19].toBool(), true);
    const int userId = createdValues[17].toInt();

    // Not verified yet: a row, but no session.
    QJsonObject login = m_client.call(QStringLiteral("AccountLogin"), {email, "firstcred"});
    QCOMPARE(loginRows(login).size(), 1);
    QCOMPARE(loginRows(login)[0].toArray()[2].toBool(), false);
    QVERIFY(!login.contains(QStringLiteral("session")));

    const QString code = m_server->latestCodeFor(email.toLower());
    QCOMPARE(code.size(), 6);
    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountVerify"),
                                    {email.toUpper(), "firstcred", code}))[3]
                 .toBool(),
             true);

    login = m_client.call(QStringLiteral("AccountLogin"), {email.toLower(), "firstcred"});
    const QJsonArray row = loginRows(login).at(0).toArray();
    QCOMPARE(row, (QJsonArray{"Test", "User", true, true, email, QString(), userId}));
    const QString firstSession = m_client.session();
    QVERIFY(!firstSession.isEmpty());

    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountChangePW"),
                                    {userId, email, "firstcred", "secondcred"}))[4]
                 .toBool(),
             true);
    QCOMPARE(loginRows(m_client.call(QStringLiteral("AccountLogin"), {email, "firstcred"})).size(),
             0);
    QVERIFY((TestAccount{email, "secondcred", userId}.login(m_client)));
    const QString secondSession = m_client.session();

    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountResetPW_req"), {email}))[1].toBool(),
             true);
    const QString resetCode = m_server->latestCodeFor(email);
    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountResetPW"),
                                    {email, resetCode, "thirdcred"}))[3]
                 .toBool(),
             true);

    // The reset ended every session of the user.
    for (const QString &token : {firstSession, secondSession}) {
        m_client.setSession(token);
        const QJsonObject list = m_client.call(QStringLiteral("piGetList"), {userId});
        QVERIFY2(list.contains(QStringLiteral("error")), qPrintable(token));
    }
    QVERIFY((TestAccount{email, "thirdcred", userId}.login(m_client)));
    QVERIFY(!m_client.call(QStringLiteral("piGetList"), {userId}).contains("error"));
}

int runAccountLifeTests(int argc, char *argv[])
{
    AccountLifeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accountlifetest.moc"
