#include "framecodec.h"
#include "loginthrottle.h"
#include "rawclient.h"
#include "servertests.h"
#include "testserver.h"

#include <QtEndian>
#include <QtTest>

namespace {

// The header a balancer sends first for a client at `source`.
QByteArray proxyHeader(const QHostAddress &source)
{
    // The explicit size is needed because the signature holds a zero byte: without it the array
    // would end after the first four bytes. The last byte, 0x21, gives version 2 and the PROXY
    // command.
    QByteArray bytes("\r\n\r\n\0\r\nQUIT\n\x21", 13);
    QByteArray addresses;
    if (source.protocol() == QAbstractSocket::IPv4Protocol) {
        bytes.append('\x11');
        addresses.resize(12);
        qToBigEndian(source.toIPv4Address(), addresses.data());
        qToBigEndian(QHostAddress(QHostAddress::LocalHost).toIPv4Address(), addresses.data() + 4);
    } else {
        // TCP over IPv6: 16 bytes of source, then 20 zero bytes for the destination (16) and the
        // two ports (2 each), 36 in all.
        bytes.append('\x21');
        const Q_IPV6ADDR ipv6 = source.toIPv6Address();
        addresses = QByteArray(reinterpret_cast<const char *>(ipv6.c), 16) + QByteArray(20, '\0');
    }
    char length[2];
    // The length counts the address block alone, not the 16 bytes before it: 00 0C for IPv4, 00 24
    // for IPv6.
    qToBigEndian(quint16(addresses.size()), length);
    return bytes + QByteArray(length, 2) + addresses;
}

// Must be the first thing sent on a connection, and only once, since the header is valid only at
// its very start. Returns the ping's reply, or the error frame if the server refuses.
QJsonObject pingAs(RawClient &client, const QString &source)
{
    client.sendRaw(proxyHeader(QHostAddress(source)) + encodeFrame({{"op", "ping"}, {"id", 1}}));
    return client.readFrame();
}

} // namespace

class ClientAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void capsCountTheHeadersAddress_data();
    void capsCountTheHeadersAddress();
    void logsNameTheHeadersAddress();
    void balancerWithoutHeaderIsClosed();
    void headerFromAnotherPeerIsRefused();
    void throttleCountsTheHeadersAddress_data();
    void throttleCountsTheHeadersAddress();

private:
    TestServer m_server{{"--trusted-proxy", "127.0.0.1", "--max-connections-per-address", "1"}};
    // Without the cap of one, so that the throttle tests can hold two connections from the same
    // source open at once.
    TestServer m_uncapped{{"--trusted-proxy", "127.0.0.1"}};
};

// Qt Test runs this before the other tests and skips them all if it fails.
void ClientAddressTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
    QVERIFY2(m_uncapped.start(), qPrintable(m_uncapped.log()));
}

void ClientAddressTest::capsCountTheHeadersAddress_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondServed");

    QTest::newRow("other IPv4") << "203.0.113.7"
                                << "203.0.113.8" << true;
    QTest::newRow("same IPv4") << "203.0.113.7"
                               << "203.0.113.7" << false;
    // Both share the first four groups, 2001:db8:1:2, and so count as one client; in the next row
    // the fourth group differs.
    QTest::newRow("same IPv6 /64") << "2001:db8:1:2::a"
                                   << "2001:db8:1:2:ffff::b" << false;
    QTest::newRow("next IPv6 /64") << "2001:db8:1:2::a"
                                   << "2001:db8:1:3::a" << true;
}

// All clients come from the balancer's address, which is allowed one
// connection: the header's address is what counts.
void ClientAddressTest::capsCountTheHeadersAddress()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondServed);
    RawClient one;
    RawClient two;
    QVERIFY(one.connectTo(m_server.host(), m_server.port()));
    QCOMPARE(pingAs(one, first), (QJsonObject{{"id", 1}}));
    QVERIFY(two.connectTo(m_server.host(), m_server.port()));
    // The connection itself succeeds: the server can refuse only after reading the header, so the
    // refusal arrives in place of the ping's reply. The first client must still be connected here,
    // as the cap counts open connections.
    const QJsonObject reply = pingAs(two, second);
    if (secondServed) {
        QCOMPARE(reply, (QJsonObject{{"id", 1}}));
        return;
    }
    QCOMPARE(reply.value("error").toString(),
             "1 connections from your address already (at most 1); close one or try again later");
    QVERIFY(two.waitForClosed());
}

void ClientAddressTest::logsNameTheHeadersAddress()
{
    RawClient client;
    QVERIFY(client.connectTo(m_server.host(), m_server.port()));
    QCOMPARE(pingAs(client, "198.51.100.23"), (QJsonObject{{"id", 1}}));
    // A wrong credential is an ordinary result with values, not an error frame.
    QVERIFY(client.call("AccountLogin", {"nobody@example.org", "wrong"}).contains("values"));
    // Polled, because the server's log may arrive later than its reply.
    QTRY_VERIFY2(
        m_server.log().contains("AccountLogin with a wrong credential (no such account, from "
                                "198.51.100.23)"),
        qPrintable(m_server.log()));
}

void ClientAddressTest::balancerWithoutHeaderIsClosed()
{
    RawClient client;
    QVERIFY(client.connectTo(m_server.host(), m_server.port()));
    client.sendRaw(encodeFrame({{"op", "ping"}, {"id", 1}}));
    QVERIFY(client.readFrame().contains("error"));
    QVERIFY(client.waitForClosed());
    QTRY_VERIFY(m_server.log().contains("connection from the balancer 127.0.0.1 closed: the "
                                        "connection does not start with a PROXY header"));
}

// Only a trusted balancer may name the client: anyone else's header is not
// a request.
void ClientAddressTest::headerFromAnotherPeerIsRefused()
{
    RawClient client;
    // Another loopback address, so the server sees a peer other than the trusted one.
    QVERIFY(client.connectFrom("127.0.0.2", m_server.host(), m_server.port()));
    const QJsonObject reply = pingAs(client, "203.0.113.50");
    QVERIFY2(reply.value("error").toString().contains("frame"),
             qPrintable(reply.value("error").toString()));
    // The header's bytes were taken as a malformed frame, so the ping behind them was never
    // answered.
    QVERIFY(!reply.contains("id"));
    QVERIFY(client.waitForClosed());
}

void ClientAddressTest::throttleCountsTheHeadersAddress_data()
{
    QTest::addColumn<QString>("method");
    // Each row has its own address here because the rows share a server: the second row starts
    // from the source whose free tries the first used up, and must still get its own.
    QTest::addColumn<QString>("email"); // no such account: the throttle comes first
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("secondHeldBack");

    QTest::newRow("login, same IPv6 /64") << "AccountLogin"
                                          << "login1@example.org"
                                          << "2001:db8:1:2::a"
                                          << "2001:db8:1:2:ffff::b" << true;
    QTest::newRow("login, next IPv6 /64") << "AccountLogin"
                                          << "login2@example.org"
                                          << "2001:db8:1:2::a"
                                          << "2001:db8:1:3::a" << false;
    QTest::newRow("login, same IPv4") << "AccountLogin"
                                      << "login3@example.org"
                                      << "203.0.113.7"
                                      << "203.0.113.7" << true;
    QTest::newRow("login, next IPv4") << "AccountLogin"
                                      << "login4@example.org"
                                      << "203.0.113.7"
                                      << "203.0.113.8" << false;
    QTest::newRow("reset code, same IPv6 /64") << "AccountResetPW"
                                               << "reset1@example.org"
                                               << "2001:db8:1:2::a"
                                               << "2001:db8:1:2:ffff::b" << true;
    QTest::newRow("reset code, next IPv6 /64") << "AccountResetPW"
                                               << "reset2@example.org"
                                               << "2001:db8:1:2::a"
                                               << "2001:db8:1:3::a" << false;
}

// An IPv6 client may take any address of its /64: another one there gets
// no fresh tries.
void ClientAddressTest::throttleCountsTheHeadersAddress()
{
    QFETCH(QString, method);
    QFETCH(QString, email);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondHeldBack);
    // A login takes an email and a credential; a reset takes an email, a code and the new
    // password.
    const QJsonArray wrongTry = method == "AccountLogin"
                                    ? QJsonArray{email, "wrong"}
                                    : QJsonArray{email, "000000", "new password"};
    RawClient one;
    QVERIFY(one.connectTo(m_uncapped.host(), m_uncapped.port()));
    QCOMPARE(pingAs(one, first), (QJsonObject{{"id", 1}}));
    // Uses up exactly the free failures, none of which may be held back, so the second client's
    // single try is the first that can be.
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        const QJsonObject reply = one.call(method, wrongTry);
        QVERIFY2(!reply.contains("error"), qPrintable(reply.value("error").toString()));
    }
    RawClient two;
    QVERIFY(two.connectTo(m_uncapped.host(), m_uncapped.port()));
    QCOMPARE(pingAs(two, second), (QJsonObject{{"id", 1}}));
    // A reply without an error member gives an empty string here, which means the try was not held
    // back.
    const QString error = two.call(method, wrongTry).value("error").toString();
    if (secondHeldBack)
        QVERIFY2(error.startsWith("Too many ") && error.contains("; try again in "),
                 qPrintable(error));
    else
        QCOMPARE(error, QString());
}

std::unique_ptr<QObject> makeClientAddressTest()
{
    return std::make_unique<ClientAddressTest>();
}

#include "clientaddresstest.moc"
