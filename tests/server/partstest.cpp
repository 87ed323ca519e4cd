#include "loginthrottle.h"
#include "mailmessage.h"
#include "servermethods.h"
#include "serveroptions.h"
#include "servertests.h"

#include <QtTest>

class PartsTest : public QObject
{
    Q_OBJECT

private slots:
    void throttle_data();
    void throttle();
    void usableAddresses_data();
    void usableAddresses();
    void reversed_data();
    void reversed();
    void options_data();
    void options();
};

// Each step is "fail <email> <peer> <ms>" or "pass <email> <ms>", then a
// question "wait <email> <peer> <ms>" answered with the expected seconds.
void PartsTest::throttle_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<qint64>("wait");

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("fail a@x.org 10.0.0.1 %1").arg(i * 1000);
    QTest::newRow("nothing failed") << QStringList{} << "a@x.org"
                                    << "10.0.0.1" << 0LL << 0LL;
    QTest::newRow("nine failures") << ten.mid(0, 9) << "a@x.org"
                                   << "10.0.0.1" << 9000LL << 0LL;
    QTest::newRow("ten failures") << ten << "a@x.org"
                                  << "10.0.0.1" << 9000LL << 51LL; // 9 s earned back already
    QTest::newRow("other letter case") << ten << "A@X.ORG"
                                       << "10.0.0.9" << 9000LL << 51LL;
    QTest::newRow("same peer, other e-mail") << ten << "b@x.org"
                                             << "10.0.0.1" << 9000LL << 51LL;
    QTest::newRow("other peer and e-mail") << ten << "b@x.org"
                                           << "10.0.0.2" << 9000LL << 0LL;
    QTest::newRow("a minute later") << ten << "a@x.org"
                                    << "10.0.0.1" << 60000LL << 0LL;
    QTest::newRow("one try a minute")
        << ten + QStringList{"fail a@x.org 10.0.0.1 60000"} << "a@x.org"
        << "10.0.0.1" << 60000LL << 60LL;
    QTest::newRow("success clears the e-mail, not the peer")
        << ten + QStringList{"pass a@x.org 9000"} << "a@x.org"
        << "10.0.0.2" << 9000LL << 0LL;
    QTest::newRow("success leaves the peer throttled")
        << ten + QStringList{"pass a@x.org 9000"} << "b@x.org"
        << "10.0.0.1" << 9000LL << 51LL;
}

void PartsTest::throttle()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, email);
    QFETCH(QString, peer);
    QFETCH(qint64, atMs);
    QFETCH(qint64, wait);
    LoginThrottle throttle;
    for (const QString &step : std::as_const(steps)) {
        const QStringList parts = step.split(u' ');
        if (parts[0] == "fail")
            throttle.recordFailure(parts[1], parts[2], parts[3].toLongLong());
        else
            throttle.recordSuccess(parts[1]);
    }
    QCOMPARE(throttle.secondsToWait(email, peer, atMs), wait);
}

void PartsTest::usableAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "anne@example.org" << true;
    QTest::newRow("plus and dots") << "anne.b+vault@mail.example.org" << true;
    QTest::newRow("non-ASCII") << "zoë@exämple.org" << true;
    QTest::newRow("no @") << "anne.example.org" << false;
    QTest::newRow("two @") << "anne@b@example.org" << false;
    QTest::newRow("nothing before @") << "@example.org" << false;
    QTest::newRow("nothing after @") << "anne@" << false;
    QTest::newRow("blank") << "anne @example.org" << false;
    QTest::newRow("line break") << "anne@example.org\nBcc: x@y.org" << false;
    QTest::newRow("list") << "anne@example.org,b@example.org" << false;
    QTest::newRow("angle bracket") << "<anne@example.org>" << false;
    QTest::newRow("255 characters") << QString(243, u'a') + "@example.org" << false;
    QTest::newRow("254 characters") << QString(242, u'a') + "@example.org" << true;
}

void PartsTest::usableAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(MailMessage::isUsableAddress(address), usable);
}

void PartsTest::reversed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ASCII") << "abc"
                           << "cba";
    QTest::newRow("outside the BMP") << "a😀b"
                                     << "b😀a";
    QTest::newRow("lines") << "1\n2"
                           << "2\n1";
}

void PartsTest::reversed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ServerMethods::reversed(text), expected);
}

void PartsTest::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text"); // part of the error, or what a setting must show

    using O = ServerOptions::Outcome;
    QTest::newRow("defaults") << QStringList{} << int(O::Run) << "127.0.0.1:45050";
    QTest::newRow("address and port")
        << QStringList{"--listen", "::1", "--port", "0"} << int(O::Run) << "::1:0";
    QTest::newRow("help") << QStringList{"--help"} << int(O::Help) << "--smtp-password-file";
    QTest::newRow("port too big") << QStringList{"--port", "65536"} << int(O::Error) << "--port";
    QTest::newRow("port not a number") << QStringList{"--port", "x"} << int(O::Error) << "--port";
    QTest::newRow("host name") << QStringList{"--listen", "localhost"} << int(O::Error)
                               << "--listen";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << int(O::Error) << "verbose";
    QTest::newRow("stray argument") << QStringList{"vault.db"} << int(O::Error) << "vault.db";
    QTest::newRow("SMTP without sender")
        << QStringList{"--smtp-url", "smtp://mail"} << int(O::Error) << "--smtp-from";
    QTest::newRow("unreadable password file")
        << QStringList{"--smtp-password-file", "/nonexistent/pw"} << int(O::Error)
        << "/nonexistent/pw";
    QTest::newRow("zero connections")
        << QStringList{"--max-connections", "0"} << int(O::Error) << "--max-connections";
    QTest::newRow("zero idle timeout")
        << QStringList{"--idle-timeout", "0"} << int(O::Error) << "--idle-timeout";
}

void PartsTest::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    ServerOptions options;
    const ServerOptions::Parsed parsed = options.parse(QStringList{"keldrona-server"} + args);
    QCOMPARE(int(parsed.outcome), outcome);
    if (parsed.outcome == ServerOptions::Outcome::Run)
        QCOMPARE(options.listenAddress.toString() + ":" + QString::number(options.port), text);
    else
        QVERIFY2(parsed.text.contains(text), qPrintable(parsed.text));
    if (parsed.outcome == ServerOptions::Outcome::Error)
        QVERIFY(!parsed.text.trimmed().contains(u'\n'));
}

std::unique_ptr<QObject> makePartsTest()
{
    return std::make_unique<PartsTest>();
}

#include "partstest.moc"
