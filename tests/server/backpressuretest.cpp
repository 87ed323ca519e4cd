#include "badframes.h"
#include "framecodec.h"
#include "methodcatalogue.h"
#include "processmemory.h"
#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int kPipelined = 6000;
constexpr int kValueLength = 10000;

// A client that sends a long run of EchoString calls (about 10 KB each way)
// and reads nothing until told to.
class Pipeliner
{
public:
    bool connectTo(const TestServer &server)
    {
        // Replies beyond this stay in the kernel: the client does not read.
        m_socket.setReadBufferSize(64 * 1024);
        m_socket.connectToHost(server.host(), server.port());
        if (!m_socket.waitForConnected(5000))
            return false;
        m_socket.write(encodeFrame({{"op", "prepare"},
                                    {"id", 0},
                                    {"type", QString::fromLatin1(kServerMethodCommandType)},
                                    {"text", RawClient::methodName("EchoString")}}));
        return nextFrame().value("handle").toInt() == 1;
    }

    // Made before connecting, so that a short idle timeout does not run out
    // while the requests are being encoded.
    Pipeliner()
    {
        const QString value(kValueLength, u'v');
        for (int id = 1; id <= kPipelined; ++id)
            m_requests += encodeFrame(
                {{"op", "execute"}, {"id", id}, {"handle", 1}, {"values", QJsonArray{value}}});
    }

    void sendAll() { m_socket.write(m_requests); }

    // Lets the server take what it will; returns the bytes it left unread
    // once nothing more went out for a second, or none.
    qint64 unsentOnceStalled()
    {
        const QDeadlineTimer deadline(60000);
        QElapsedTimer still;
        still.start();
        qint64 last = -1;
        while (m_socket.bytesToWrite() > 0 && still.elapsed() < 1000 && !deadline.hasExpired()) {
            m_socket.waitForBytesWritten(100);
            if (m_socket.bytesToWrite() != last) {
                last = m_socket.bytesToWrite();
                still.restart();
            }
        }
        return m_socket.bytesToWrite();
    }

    QJsonObject nextFrame(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        QJsonObject frame;
        while (m_reader.next(&frame) == FrameReader::Status::NeedMore) {
            if (deadline.hasExpired() ||
                (m_socket.bytesAvailable() == 0 &&
                 !m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))))
                return {{"error", "no frame"}};
            m_reader.append(m_socket.read(64 * 1024));
        }
        return frame;
    }

    // Reads what is left, to see the server's close behind it.
    bool closedOnceRead()
    {
        if (m_socket.isOpen())
            m_socket.readAll();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    QByteArray m_requests;
    QTcpSocket m_socket;
    FrameReader m_reader;
};

// An account whose list takes several frames (about 3 MB), logged in on
// the client.
std::optional<TestAccount> accountWithLongList(RawClient &client, const TestServer &server)
{
    std::optional<TestAccount> account = TestAccount::createVerified(
        client, server, QStringLiteral("long@example.org"), QStringLiteral("credential"));
    if (!account || !account->login(client))
        return std::nullopt;
    for (int n = 0; n < 300; ++n) {
        const QJsonObject created = client.call(
            "piCreateNew", {0, account->userId, 100, QStringLiteral("Entry %1").arg(n), "login",
                            "pass", "www.example.org", QString(kValueLength, u'n'),
                            "2026-01-01T12:00:00.000+01:00", false});
        if (!resultOf(created))
            return std::nullopt;
    }
    return account;
}

} // namespace

class BackpressureTest : public QObject
{
    Q_OBJECT

private slots:
    void unreadRepliesStopReading();
    void unreadRepliesPastTheIdleTimeoutClose();
    void unreadRepliesOfAllMakeNewRequestsWait();
    void smallCallsPassLargeRequests();
    void clientGoneMidListLeavesNothingHeld_data();
    void clientGoneMidListLeavesNothingHeld();
};

// Without a bound the server would read every request and hold all the
// replies: some 60 MB here.
void BackpressureTest::unreadRepliesStopReading()
{
    TestServer server({"--max-unsent-mib", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    Pipeliner pipeliner;
    QVERIFY(pipeliner.connectTo(server));
    const double before = residentMiB(server.processId());
    QVERIFY(before > 0);

    pipeliner.sendAll();
    QVERIFY(pipeliner.unsentOnceStalled() > 0);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks resident, so the figure means
    // nothing in that build.
    const double grownMiB = residentMiB(server.processId()) - before;
    QVERIFY2(grownMiB < 32, qPrintable(QString::number(grownMiB)));
#endif

    RawClient bystander;
    QVERIFY(bystander.connectTo(server.host(), server.port()));
    QCOMPARE(bystander.call("EchoString", {"served"}).value("values").toArray().at(1).toString(),
             "served");

    // Once the client reads, every request is answered, in order.
    for (int id = 1; id <= kPipelined; ++id) {
        const QJsonObject reply = pipeliner.nextFrame();
        QCOMPARE(reply.value("id").toInt(), id);
        QCOMPARE(reply.value("values").toArray().at(1).toString().size(), kValueLength);
    }
}

void BackpressureTest::unreadRepliesPastTheIdleTimeoutClose()
{
    TestServer server({"--max-unsent-mib", "1", "--idle-timeout", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    Pipeliner pipeliner;
    QVERIFY(pipeliner.connectTo(server));
    pipeliner.sendAll();
    QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains(QRegularExpression(
                                  "closed the connection of 127.0.0.1: \\d+ bytes of replies went "
                                  "unread for 1 s")),
                              qPrintable(server.log()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pipeliner.closedOnceRead(), 10000);

    RawClient next;
    QVERIFY(next.connectTo(server.host(), server.port()));
    QCOMPARE(next.request({{"op", "ping"}, {"id", 3}}), (QJsonObject{{"id", 3}}));
}

// One client's unread replies fill what all may hold: the others' requests
// wait until it reads.
void BackpressureTest::unreadRepliesOfAllMakeNewRequestsWait()
{
    TestServer server({"--max-unsent-mib", "2", "--max-unsent-total-mib", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    Pipeliner pipeliner;
    QVERIFY(pipeliner.connectTo(server));
    RawClient bystander;
    QVERIFY(bystander.connectTo(server.host(), server.port()));
    pipeliner.sendAll();
    QVERIFY(pipeliner.unsentOnceStalled() > 0);

    bystander.sendRaw(encodeFrame({{"op", "ping"}, {"id", 9}}));
    QVERIFY(bystander.readFrame(500).contains("error")); // no answer yet
    for (int id = 1; id <= kPipelined; ++id)
        QCOMPARE(pipeliner.nextFrame().value("id").toInt(), id);
    QCOMPARE(bystander.readFrame(), (QJsonObject{{"id", 9}}));
}

// Large requests wait for one another, not for small calls: a call sent
// after many connections' large requests is answered before most of them.
void BackpressureTest::smallCallsPassLargeRequests()
{
    constexpr int kSenders = 16;
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    const QByteArray prepare = encodeFrame({{"op", "prepare"},
                                            {"id", 0},
                                            {"type", QString::fromLatin1(kServerMethodCommandType)},
                                            {"text", RawClient::methodName("getCountries")}});
    // A member the method does not read, slow to parse: half a million
    // numbers in a megabyte.
    const QByteArray large =
        rawFrame(R"({"op":"execute","id":1,"handle":1,"values":[],"padding":[)" +
                 QByteArray("0,").repeated(512 * 1024) + "0]}");
    std::vector<std::unique_ptr<QTcpSocket>> senders;
    for (int i = 0; i < kSenders; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(server.host(), server.port());
        QVERIFY(socket->waitForConnected(5000));
        socket->write(prepare + large);
        senders.push_back(std::move(socket));
    }
    const QDeadlineTimer deadline(60000);
    for (const auto &socket : senders)
        while (socket->bytesToWrite() > 0 && !deadline.hasExpired())
            socket->waitForBytesWritten(100);
    QVERIFY(!deadline.hasExpired());

    // Each sender's frames so far: the prepare's answer, then the large one's.
    std::vector<int> frames(kSenders, 0);
    std::vector<FrameReader> readers(kSenders);
    auto take = [&](int i, int waitMs) {
        QTcpSocket &socket = *senders[size_t(i)];
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(waitMs))
            readers[size_t(i)].append(socket.readAll());
        QJsonObject frame;
        while (readers[size_t(i)].next(&frame) == FrameReader::Status::Frame)
            ++frames[size_t(i)];
    };
    auto answered = [&] {
        return int(std::count(frames.cbegin(), frames.cend(), 2));
    };
    // Once the first large request is answered, the others are read in.
    while (answered() == 0 && !deadline.hasExpired())
        for (int i = 0; i < kSenders; ++i)
            take(i, 1);
    RawClient caller;
    QVERIFY(caller.connectTo(server.host(), server.port()));
    QVERIFY(caller.prepare("EchoString"));
    QVERIFY(caller.sendCall("EchoString", {"served"}));
    const int before = answered();
    QCOMPARE(caller.readFrame(30000).value("values").toArray().at(1).toString(), "served");
    for (int i = 0; i < kSenders; ++i)
        take(i, 1);
    QVERIFY2(answered() <= kSenders / 2,
             qPrintable(QStringLiteral("%1 then %2").arg(before).arg(answered())));

    // The large ones are all answered in the end.
    for (int i = 0; i < kSenders; ++i)
        while (frames[size_t(i)] < 2 && !deadline.hasExpired())
            take(i, 1000);
    QVERIFY(!deadline.hasExpired());
}

std::unique_ptr<QObject> makeBackpressureTest()
{
    return std::make_unique<BackpressureTest>();
}

void BackpressureTest::clientGoneMidListLeavesNothingHeld_data()
{
    QTest::addColumn<int>("bytesRead"); // of the list's reply before the client goes

    QTest::newRow("gone at once") << 0;
    QTest::newRow("gone within the first frame") << 1000;
    QTest::newRow("gone within a later frame") << 1200 * 1024;
}

// A client that leaves while its list is being written and sent: the server
// stops writing it and gives back what waited to be sent, so that the
// others, held back by the total of unsent replies meanwhile, are served.
void BackpressureTest::clientGoneMidListLeavesNothingHeld()
{
    QFETCH(int, bytesRead);
    TestServer server({"--max-unsent-mib", "1", "--max-unsent-total-mib", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient owner;
    QVERIFY(owner.connectTo(server.host(), server.port()));
    const std::optional<TestAccount> account = accountWithLongList(owner, server);
    QVERIFY2(account, qPrintable(server.log()));
    for (int round = 0; round < 3; ++round) {
        QTcpSocket leaver;
        leaver.setReadBufferSize(64 * 1024);
        leaver.connectToHost(server.host(), server.port());
        QVERIFY(leaver.waitForConnected(5000));
        leaver.write(encodeFrame({{"op", "prepare"},
                                  {"id", 0},
                                  {"type", QString::fromLatin1(kServerMethodCommandType)},
                                  {"text", RawClient::methodName("piGetList")}}) +
                     encodeFrame({{"op", "execute"},
                                  {"id", 1},
                                  {"handle", 1},
                                  {"session", owner.session()},
                                  {"values", QJsonArray{account->userId}}}));
        QVERIFY(leaver.waitForBytesWritten(5000));
        QByteArray got;
        const QDeadlineTimer deadline(30000);
        while (got.size() < bytesRead && !deadline.hasExpired())
            if (leaver.bytesAvailable() > 0 || leaver.waitForReadyRead(100))
                got += leaver.read(bytesRead - got.size());
        QCOMPARE(got.size(), bytesRead);
        leaver.abort();

        QCOMPARE(owner.request({{"op", "ping"}, {"id", round}}, 30000),
                 (QJsonObject{{"id", round}}));
    }
    // The list is still served whole to a client that reads it.
    QCOMPARE(account->listRows(owner).size(), 300);
    // A clean stop: under the sanitizers, nothing freed twice, used after
    // being freed or left unfreed.
    server.stop();
    QVERIFY2(server.lastExitCode() == 0, qPrintable(server.log()));
}

#include "backpressuretest.moc"
