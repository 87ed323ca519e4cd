/*
 * Drives a running server with raw frames and checks what comes back, which connections stay open
 * and which are closed. One server is started for the whole class, and two clients connect to it
 * afresh before each test function and each data row. A typical test sends something on the first
 * client, compares the reply, then echoes a text on one or both connections to show who is still
 * served. Tests that need a lower limit or a short timeout start a server of their own with that
 * option, so the shared one keeps its settings.
 */
#include "badframes.h"
#include "framecodec.h"
#include "methodcatalogue.h"
#include "rawclient.h"
#include "servertests.h"
#include "testserver.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// The request carries no id. A test that sends several requests at once and must tell the answers
// apart builds its own with one.
QJsonObject prepareRequest(const QString &method)
{
    return {{"op", "prepare"},
            {"type", QString::fromLatin1(kServerMethodCommandType)},
            {"text", RawClient::methodName(method)}};
}

// Works as the probe for a connection that is still served. The reply has one slot per parameter:
// the input's slot comes back null and the result follows, so "hi" must give [null, "hi"]. An
// error reply has no "values", which reads as an empty array and gives false.
bool echoes(RawClient &client, const QString &text)
{
    const QJsonObject reply = client.call("EchoString", {text});
    return reply.value("values").toArray() == QJsonArray{QJsonValue(), text};
}

// Connects until a client is served rather than refused, for up to 10 s.
bool servedBeforeLong(const TestServer &server)
{
    // Each round uses a new client, because a refused connection is closed by the server and
    // cannot be tried again.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        RawClient next;
        if (!next.connectTo(server.host(), server.port()))
            continue;
        // A refused client reads the refusal, not a ping's answer.
        if (next.request({{"op", "ping"}, {"id", 4}}).value("id").toInt() == 4)
            return true;
        // The ping's id is 4 because a reply without a numeric id reads as 0. Waiting for the
        // refused connection to go, for at most a second, keeps the loop from piling up attempts.
        next.waitForClosed(1000);
    }
    return false;
}

} // namespace

// QtTest runs the private slots in the order declared here and takes the rows for a test from the
// slot of the same name ending in _data.
class WireTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void prepareDescribesEveryMethod();
    void requestErrorsKeepTheConnection_data();
    void requestErrorsKeepTheConnection();
    void brokenFramesCloseOnlyThatConnection_data();
    void brokenFramesCloseOnlyThatConnection();
    void answersComeInOrder();
    void closedHandleIsUnknown();
    void badIdsCloseTheConnection_data();
    void badIdsCloseTheConnection();
    void textMethodsTakeAtMostANote_data();
    void textMethodsTakeAtMostANote();
    void largeFramesCountTextsAsTheMethodDoes_data();
    void largeFramesCountTextsAsTheMethodDoes();
    void tricklingLargeRequestsHoldUpNoOther();
    void smallMethodsAnswer();
    void halfSentFrameBlocksNobodyElse();
    void idleConnectionsAreClosed();
    void requestsKeepTheConnectionOpen();
    void slowSendersAreClosed();
    void connectionsPerAddressAreCapped();
    void unfinishedRequestsShareABudget();
    void connectionsAreCapped();

private:
    // Started once and shared by the tests, so a test must leave it able to serve the next one.
    TestServer m_server;
    // The connection a test misuses; it may be closed by the server before the test ends.
    RawClient m_client;
    // A second connection to the same server, which shows that trouble on m_client stays there.
    RawClient m_bystander;
};

// Must succeed before init() asks for the host and port. If it fails, QtTest runs none of the test
// functions.
void WireTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

// QtTest calls this before every test function and every row. Earlier rows may have left m_client
// closed or with open handles; on a new connection the first handle is 1 again, which several
// tests rely on.
void WireTest::init()
{
    QVERIFY(m_client.connectTo(m_server.host(), m_server.port()));
    QVERIFY(m_bystander.connectTo(m_server.host(), m_server.port()));
}

void WireTest::prepareDescribesEveryMethod()
{
    // Pins the size of the catalogue, so that adding or removing a method has to be acknowledged
    // here. Without it an empty catalogue would pass, as the loop would have nothing to compare.
    QCOMPARE(methodCatalogue().size(), 16);
    for (const MethodSpec &methodSpec : methodCatalogue()) {
        const QJsonObject reply = m_client.request(prepareRequest(methodSpec.shortName()));
        // JSON numbers are doubles in Qt. An error reply has no handle and fails here, with the
        // method's name as the message.
        QVERIFY2(reply.value("handle").isDouble(), qPrintable(methodSpec.wireName));
        const QJsonArray params = reply.value("params").toArray();
        // Has to come before the loop, which runs to the size of the reply but also indexes the
        // catalogue's parameters.
        QCOMPARE(params.size(), methodSpec.params.size());
        for (qsizetype i = 0; i < params.size(); ++i) {
            const QJsonObject param = params[i].toObject();
            QCOMPARE(param.value("name").toString(), methodSpec.params[i].name);
            QCOMPARE(param.value("kind").toString(), kindName(methodSpec.params[i].kind));
            QCOMPARE(param.value("direction").toString(),
                     directionName(methodSpec.params[i].direction));
        }
    }
}

// Each row is a request and a fragment that its error text must contain. The test sets the id
// itself, so rows need none.
void WireTest::requestErrorsKeepTheConnection_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("error");

    const QString echo = RawClient::methodName("EchoString");
    QTest::newRow("no op") << QJsonObject{{"id", 1}} << "op";
    QTest::newRow("unknown op") << QJsonObject{{"op", "fetch"}} << "unknown operation";
    QTest::newRow("unknown command type")
        << QJsonObject{{"op", "prepare"}, {"type", "SQL"}, {"text", echo}} << "command type";
    QTest::newRow("unknown method") << QJsonObject{{"op", "prepare"},
                                                   {"type", kServerMethodCommandType},
                                                   {"text", "TServerMethodsKD.DropTables"}}
                                    << "unknown method";
    QTest::newRow("unknown handle")
        << QJsonObject{{"op", "execute"}, {"handle", 999}, {"values", QJsonArray{"x"}}}
        << "unknown handle";
    // Handle 1 does exist in the test, so what is refused is the text "1" standing in for a
    // number, not an unknown handle.
    QTest::newRow("handle not a number")
        << QJsonObject{{"op", "execute"}, {"handle", "1"}, {"values", QJsonArray{"x"}}} << "handle";
    QTest::newRow("close of unknown handle")
        << QJsonObject{{"op", "close"}, {"handle", 999}} << "unknown handle";
    // Rows below execute on handle 1, prepared as EchoString in the test.
    QTest::newRow("values missing") << QJsonObject{{"op", "execute"}, {"handle", 1}} << "values";
    // EchoString is sent one value although its reply holds two: the slot of the result is not
    // counted among the values to send.
    QTest::newRow("too few values")
        << QJsonObject{{"op", "execute"}, {"handle", 1}, {"values", QJsonArray{}}}
        << "takes 1 values, got 0";
    QTest::newRow("too many values")
        << QJsonObject{{"op", "execute"}, {"handle", 1}, {"values", QJsonArray{"a", "b"}}}
        << "takes 1 values, got 2";
    // A number is not converted to text; the error names the parameter and its ordinal, counted
    // from 0.
    QTest::newRow("number for text")
        << QJsonObject{{"op", "execute"}, {"handle", 1}, {"values", QJsonArray{5}}}
        << "parameter Value (ordinal 0)";
    QTest::newRow("null for text")
        << QJsonObject{{"op", "execute"}, {"handle", 1}, {"values", QJsonArray{QJsonValue()}}}
        << "got null";
    QTest::newRow("session not a text") << QJsonObject{{"op", "execute"},
                                                       {"handle", 1},
                                                       {"values", QJsonArray{"a"}},
                                                       {"session", 5}}
                                        << "session";
}

void WireTest::requestErrorsKeepTheConnection()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, error);
    // The rows have handle 1 written into them, so this must be the first prepare on the
    // connection.
    const QJsonObject prepared = m_client.request(prepareRequest("EchoString"));
    QCOMPARE(prepared.value("handle").toInt(), 1);

    // Replaces an id the row already has: the "no op" row's 1 becomes 42. An error must still
    // carry the id of its request.
    request.insert("id", 42);
    const QJsonObject reply = m_client.request(request);
    QCOMPARE(reply.value("id").toInt(), 42);
    QVERIFY2(reply.value("error").toString().contains(error),
             qPrintable(reply.value("error").toString()));
    QVERIFY(!m_client.transportFailed());
    QVERIFY(echoes(m_client, "still here"));
    QVERIFY(echoes(m_bystander, "me too"));
}

void WireTest::brokenFramesCloseOnlyThatConnection_data()
{
    addBadFrameRows();
}

// The rows supply bytes that are sent as they stand, without framing them here. The server has to
// deliver its error first and close afterwards, so the reply is read before waiting for the close.
void WireTest::brokenFramesCloseOnlyThatConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    m_client.sendRaw(bytes);
    const QJsonObject reply = m_client.readFrame();
    QVERIFY2(reply.value("error").toString().contains(error),
             qPrintable(reply.value("error").toString()));
    QVERIFY(!m_client.transportFailed());
    QVERIFY(m_client.waitForClosed());
    QVERIFY(echoes(m_bystander, "served"));
    // The bystander was connected before the fault; this client shows that new connections are
    // accepted after it too.
    RawClient next;
    QVERIFY(next.connectTo(m_server.host(), m_server.port()));
    QVERIFY(echoes(next, "served"));
}

// Sends 41 frames in one go: a ping, a prepare, 37 executes with ids 3 to 39, a large execute and
// a last ping. The executes use handle 1 before the prepare's answer has been read, which works
// only because requests take effect in the order sent.
void WireTest::answersComeInOrder()
{
    QByteArray burst;
    burst += encodeFrame(QJsonObject{{"op", "ping"}, {"id", 1}});
    burst += encodeFrame(QJsonObject{{"op", "prepare"},
                                     {"id", 2},
                                     {"type", kServerMethodCommandType},
                                     {"text", RawClient::methodName("ReverseString")}});
    for (int id = 3; id < 40; ++id)
        burst += encodeFrame(QJsonObject{{"op", "execute"},
                                         {"id", id},
                                         {"handle", 1},
                                         {"values", QJsonArray{QString::number(id)}}});
    // Parsed on a worker, yet answered in its turn.
    burst += encodeFrame(QJsonObject{{"op", "execute"},
                                     {"id", "large"},
                                     {"handle", 1},
                                     {"values", QJsonArray{QString(100 * 1024, u'l')}}});
    // A cheap request behind the expensive one: its answer may not overtake.
    burst += encodeFrame(QJsonObject{{"op", "ping"}, {"id", "last"}});
    m_client.sendRaw(burst);
    QCOMPARE(m_client.readFrame().value("id").toInt(), 1);
    QCOMPARE(m_client.readFrame().value("id").toInt(), 2);
    for (int id = 3; id < 40; ++id) {
        const QJsonObject reply = m_client.readFrame();
        QCOMPARE(reply.value("id").toInt(), id);
        // Each reply is checked for its content as well as its id. For id 12 the text "12" must
        // come back as "21", for id 30 as "03".
        QString expected = QString::number(id);
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(reply.value("values").toArray().at(1).toString(), expected);
    }
    const QJsonObject large = m_client.readFrame();
    QCOMPARE(large.value("id").toString(), "large");
    // The text of 102400 letters is over the limit, yet the refusal takes its place in the
    // sequence and the ping after it is still answered.
    QCOMPARE(large.value("error").toString(), "Value is longer than 10000 characters");
    QCOMPARE(m_client.readFrame().value("id").toString(), "last");
}

void WireTest::closedHandleIsUnknown()
{
    const int handle = m_client.request(prepareRequest("EchoString")).value("handle").toInt();
    const QJsonObject execute{{"op", "execute"}, {"handle", handle}, {"values", QJsonArray{"x"}}};
    // Shows that the request is good while the handle is open, so the later error can only come
    // from the close.
    QVERIFY(!m_client.request(execute).contains("error"));
    const QJsonObject closed = m_client.request({{"op", "close"}, {"handle", handle}});
    QVERIFY(!closed.contains("error"));
    QVERIFY(m_client.request(execute).value("error").toString().contains("unknown handle"));
    // Handles belong to their connection.
    QVERIFY(m_bystander.request(execute).value("error").toString().contains("unknown handle"));
}

// The limit on a text id is counted in UTF-8 bytes, not letters. "é" takes two bytes, so 32 of
// them make 64 and are accepted, while 33 make 66 and are refused. Of the other kinds only numbers
// pass, fractions included.
void WireTest::badIdsCloseTheConnection_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("integer") << QJsonValue(7) << true;
    QTest::newRow("fraction") << QJsonValue(1.5) << true;
    QTest::newRow("64 bytes") << QJsonValue(QString(64, u'i')) << true;
    QTest::newRow("64 bytes in 32 letters") << QJsonValue(QString(32, u'é')) << true;
    QTest::newRow("65 bytes") << QJsonValue(QString(65, u'i')) << false;
    QTest::newRow("66 bytes in 33 letters") << QJsonValue(QString(33, u'é')) << false;
    QTest::newRow("a megabyte") << QJsonValue(QString(1024 * 1024, u'i')) << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("true") << QJsonValue(true) << false;
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << false;
    QTest::newRow("object") << QJsonValue(QJsonObject{{"n", 1}}) << false;
}

// Every part of a reply carries the id: only a short one is echoed.
void WireTest::badIdsCloseTheConnection()
{
    QFETCH(QJsonValue, id);
    QFETCH(bool, accepted);
    const QJsonObject reply = m_client.request({{"op", "ping"}, {"id", id}});
    if (accepted) {
        // Compares the whole object: a ping's answer holds the id, with its type unchanged, and
        // nothing else.
        QCOMPARE(reply, (QJsonObject{{"id", id}}));
        QVERIFY(echoes(m_client, "still here"));
        return;
    }
    QCOMPARE(reply.value("error").toString(),
             "\"id\" must be a number or a text of at most 64 bytes");
    // The refused id must not come back in the error, or a megabyte of it would be echoed.
    QVERIFY(!reply.contains("id"));
    QVERIFY(m_client.waitForClosed());
    QVERIFY(echoes(m_bystander, "served"));
}

// The limit is inclusive: 10000 letters pass and 10001 do not. The 4 MiB row is far beyond it and
// must get the same error as a text one letter too long.
void WireTest::textMethodsTakeAtMostANote_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("EchoString, a note's length") << "EchoString" << 10000 << true;
    QTest::newRow("EchoString, longer") << "EchoString" << 10001 << false;
    QTest::newRow("ReverseString, a note's length") << "ReverseString" << 10000 << true;
    QTest::newRow("ReverseString, 4 MiB") << "ReverseString" << 4 * 1024 * 1024 << false;
}

void WireTest::textMethodsTakeAtMostANote()
{
    QFETCH(QString, method);
    QFETCH(int, length);
    QFETCH(bool, accepted);
    const QString text(length, u'a');
    const QJsonObject reply = m_client.call(method, {text});
    if (accepted) {
        // One comparison does for both methods, since a text made of a single letter is its own
        // reverse.
        QCOMPARE(reply.value("values").toArray().at(1).toString(), text);
        return;
    }
    QCOMPARE(reply.value("error").toString(), "Value is longer than 10000 characters");
    // Unlike a bad id, a text that is too long costs only the request; the connection stays open.
    QVERIFY(echoes(m_client, "still here"));
}

void WireTest::largeFramesCountTextsAsTheMethodDoes_data()
{
    QTest::addColumn<QByteArray>("text"); // as JSON writes it between the quotes
    QTest::addColumn<bool>("accepted");

    // One character beyond the 16-bit range, written as two escapes: 12 bytes of JSON for two
    // UTF-16 units. Repeated 5000 times it is 60000 bytes but exactly 10000 units, so counting
    // bytes would refuse it. With one more letter it is 10001 units but only 5001 characters, so
    // counting characters would accept it.
    const QByteArray pair = R"(\ud83d\ude00)";
    QTest::newRow("10000 letters") << QByteArray(10000, 'a') << true;
    QTest::newRow("10001 letters") << QByteArray(10001, 'a') << false;
    QTest::newRow("10000 escapes") << QByteArray(R"(\u00e9)").repeated(10000) << true;
    QTest::newRow("10001 escapes") << QByteArray(R"(\u00e9)").repeated(10001) << false;
    QTest::newRow("5000 escaped pairs, two units each") << pair.repeated(5000) << true;
    QTest::newRow("5000 escaped pairs and a letter") << pair.repeated(5000) + "a" << false;
    // The same character as raw UTF-8: 20000 bytes, again 10000 units.
    QTest::newRow("5000 four-byte letters")
        << QByteArray("\xf0\x9f\x98\x80").repeated(5000) << true;
    QTest::newRow("10001 two-byte letters") << QByteArray("\xc3\xa9").repeated(10001) << false;
}

// A frame over 64 KiB, made large by spaces, whose text is at or just past
// the longest EchoString takes: counted in UTF-16 code units as the method
// counts them, however the text is written.
void WireTest::largeFramesCountTextsAsTheMethodDoes()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    const int handle = m_client.request(prepareRequest("EchoString")).value("handle").toInt();
    // Put together by hand, because a JSON writer would choose its own escapes and drop the
    // spaces. The 71680 spaces stand before the closing brace, where JSON allows them, and alone
    // lift the frame over 64 KiB.
    m_client.sendRaw(rawFrame(R"({"op":"execute","id":"c","handle":)" + QByteArray::number(handle) +
                              R"(,"values":[")" + text + R"("])" + QByteArray(70 * 1024, ' ') +
                              "}"));
    const QJsonObject reply = m_client.readFrame();
    QCOMPARE(reply.value("id").toString(), "c");
    if (!accepted) {
        QCOMPARE(reply.value("error").toString(), "Value is longer than 10000 characters");
        QVERIFY(echoes(m_client, "still here"));
        return;
    }
    const QString expected = QJsonDocument::fromJson("[\"" + text + "\"]").array().at(0).toString();
    // A text that failed to parse would be empty and equal to a missing value in the reply, so the
    // comparison below would prove nothing.
    QVERIFY(expected.size() >= 5000);
    QCOMPARE(reply.value("values").toArray().at(1).toString(), expected);
}

// Large requests are read in turns; a client that has sent part of one and
// no more gives its turn up, however many such clients there are.
void WireTest::tricklingLargeRequestsHoldUpNoOther()
{
    const QByteArray head = R"({"op":"ping","id":5,"padding":")";
    const QByteArray body = head + QByteArray(1024 * 1024, 'p') + R"("})";
    std::vector<std::unique_ptr<RawClient>> tricklers;
    for (int i = 0; i < 4; ++i) {
        tricklers.push_back(std::make_unique<RawClient>());
        QVERIFY(tricklers.back()->connectTo(m_server.host(), m_server.port()));
        // Sends the start of a frame of more than 1 MiB and then stops, leaving four large
        // requests unfinished at once.
        tricklers.back()->sendRaw(rawFrame(body).first(1000));
    }
    // This request is large as well, so it needs a turn of its own while the four are still
    // waiting for their bytes.
    QCOMPARE(m_client.call("EchoString", {QString(100 * 1024, u'l')}).value("error").toString(),
             "Value is longer than 10000 characters");
    // Giving up a turn must not lose what was already received: the remaining bytes complete each
    // frame and each ping is answered.
    for (const auto &trickler : tricklers)
        trickler->sendRaw(rawFrame(body).sliced(1000));
    for (const auto &trickler : tricklers)
        QCOMPARE(trickler->readFrame(), (QJsonObject{{"id", 5}}));
}

void WireTest::smallMethodsAnswer()
{
    QCOMPARE(m_client.call("EchoString", {"Grüße\n"}).value("values").toArray().at(1).toString(),
             "Grüße\n");
    // The emoji is two UTF-16 units. Reversing unit by unit would swap its halves, so it has to
    // move as one character.
    QCOMPARE(m_client.call("ReverseString", {"ab😀c"}).value("values").toArray().at(1).toString(),
             "c😀ba");
    QCOMPARE(m_client.call("DSServerModuleCreate", {QJsonValue()}).value("values").toArray(),
             QJsonArray{QJsonValue()});
    // getCountries is called without values, so its result is in slot 0, not in slot 1 as for the
    // text methods.
    const QJsonObject countries =
        m_client.call("getCountries", {}).value("values").toArray().at(0).toObject();
    QVERIFY(countries.value("rows").toArray().contains(QJsonArray{25, "United Kingdom"}));
    const QJsonObject types =
        m_client.call("getUserTypes", {}).value("values").toArray().at(0).toObject();
    // The user types are compared as a complete list in order, while for the countries one known
    // row is enough.
    QCOMPARE(types.value("rows").toArray(),
             (QJsonArray{QJsonArray{1, "Individual"}, QJsonArray{2, "Company"},
                         QJsonArray{3, "Company & Individual"}}));
}

// Six bytes leave the frame incomplete. The server has to keep them without waiting on this
// connection, and join them with the rest when it arrives.
void WireTest::halfSentFrameBlocksNobodyElse()
{
    const QByteArray frame = encodeFrame({{"op", "ping"}, {"id", 7}});
    m_client.sendRaw(frame.left(6));
    QVERIFY(echoes(m_bystander, "not blocked"));
    m_client.sendRaw(frame.mid(6));
    QCOMPARE(m_client.readFrame().value("id").toInt(), 7);
}

// The client sends nothing at all, so the frame it reads is a notice the server sends unasked
// before it closes.
void WireTest::idleConnectionsAreClosed()
{
    TestServer server({"--idle-timeout", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient idle;
    QVERIFY(idle.connectTo(server.host(), server.port()));
    const QJsonObject notice = idle.readFrame();
    QVERIFY2(notice.value("error").toString().contains("without a request"),
             qPrintable(notice.value("error").toString()));
    QVERIFY(idle.waitForClosed());
}

void WireTest::requestsKeepTheConnectionOpen()
{
    TestServer server({"--idle-timeout", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient busy;
    QVERIFY(busy.connectTo(server.host(), server.port()));
    // Requests for well over the idle timeout: each one starts it again.
    const QDeadlineTimer deadline(2500);
    // Pings follow one another for 2.5 s against a timeout of 1 s. If only the first request
    // counted, the connection would be closed midway.
    while (!deadline.hasExpired())
        QVERIFY(!busy.request({{"op", "ping"}}).contains("error"));
    QVERIFY(busy.isConnected());
}

void WireTest::slowSendersAreClosed()
{
    TestServer server({"--idle-timeout", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient slow;
    QVERIFY(slow.connectTo(server.host(), server.port()));
    // A frame declaring 16 MiB, then a byte at a time: bytes are not requests.
    slow.sendRaw(frameHeader(16 * 1024 * 1024));
    const QDeadlineTimer deadline(10000);
    bool closed = false;
    while (!closed && !deadline.hasExpired()) {
        slow.sendRaw("{");
        // The wait is also the pause between bytes, so about five arrive each second: often enough
        // to look active, far too few to finish the frame.
        closed = slow.waitForClosed(200);
    }
    QVERIFY(closed);
    // More than 7 s of the 10 must be left, so the close came within 3 s of the header.
    QVERIFY(deadline.remainingTime() > 7000); // within about the idle timeout
    RawClient next;
    QVERIFY(next.connectTo(server.host(), server.port()));
    QVERIFY(echoes(next, "served"));
}

void WireTest::connectionsPerAddressAreCapped()
{
    TestServer server({"--max-connections-per-address", "2"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient first;
    RawClient second;
    RawClient third;
    QVERIFY(first.connectTo(server.host(), server.port()));
    QVERIFY(second.connectTo(server.host(), server.port()));
    // A connect can finish before the server has accepted the connection. Both echoes make sure
    // the two places are taken before the third client comes.
    QVERIFY(echoes(first, "1") && echoes(second, "2"));
    QVERIFY(third.connectTo(server.host(), server.port()));
    const QString refusal = third.readFrame().value("error").toString();
    QVERIFY2(refusal.contains("from your address already (at most 2)"), qPrintable(refusal));
    QVERIFY(third.waitForClosed());

    // Another address is served; a place freed at the first is taken again.
    RawClient elsewhere;
    // Also a loopback address, so the same server is reached from what counts as a different
    // client.
    QVERIFY(elsewhere.connectFrom("127.0.0.2", server.host(), server.port()));
    QVERIFY(echoes(elsewhere, "3"));
    first.disconnect();
    QVERIFY2(servedBeforeLong(server), qPrintable(server.log()));
}

// With a budget of 1 MiB, two clients each 900 KiB into a frame cannot both
// be held: one is closed at once, the other is served, and the budget it
// held serves the next client.
void WireTest::unfinishedRequestsShareABudget()
{
    TestServer server({"--max-buffered-mib", "1"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    // The body is a little over 1000 KiB, so one whole frame fits in the budget of 1024 KiB. Two
    // parts of 900 KiB make 1800 KiB and do not.
    const QByteArray body =
        QJsonDocument(QJsonObject{{"op", "ping"}, {"id", 1}, {"pad", QString(1000 * 1024, u'x')}})
            .toJson(QJsonDocument::Compact);
    const QByteArray frame = rawFrame(body);
    const qsizetype part = 900 * 1024;
    RawClient a;
    RawClient b;
    QVERIFY(a.connectTo(server.host(), server.port()));
    QVERIFY(b.connectTo(server.host(), server.port()));
    a.sendRaw(frame.left(part));
    b.sendRaw(frame.left(part));
    const QDeadlineTimer deadline(10000);
    // Polls both clients in turn until one is closed. Which one goes is up to the server, so the
    // test accepts either.
    while (!a.waitForClosed(50) && !b.waitForClosed(50) && !deadline.hasExpired()) {
    }
    QVERIFY(!a.isConnected() || !b.isConnected());
    RawClient &held = a.isConnected() ? a : b;
    QVERIFY(held.isConnected());
    held.sendRaw(frame.mid(part));
    QCOMPARE(held.readFrame().value("id").toInt(), 1);

    RawClient next;
    QVERIFY(next.connectTo(server.host(), server.port()));
    // Sends a whole frame, which fits only if the finished request and the closed connection have
    // both given their bytes back.
    next.sendRaw(frame);
    QCOMPARE(next.readFrame().value("id").toInt(), 1);
}

void WireTest::connectionsAreCapped()
{
    TestServer server({"--max-connections", "2"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient first;
    RawClient second;
    RawClient third;
    QVERIFY(first.connectTo(server.host(), server.port()));
    QVERIFY(second.connectTo(server.host(), server.port()));
    // Both places must be in use before the third client connects, or it might be served in place
    // of one of them.
    QVERIFY(echoes(first, "1") && echoes(second, "2"));
    QVERIFY(third.connectTo(server.host(), server.port()));
    QVERIFY(third.readFrame().value("error").toString().contains("2 connections"));
    QVERIFY(third.waitForClosed());

    // A freed place is taken by the next client.
    first.disconnect();
    // The server may not have seen the close yet: try again until it has.
    QVERIFY2(servedBeforeLong(server), qPrintable(server.log()));
}

// Returns the test as a plain QObject, so the class can stay private to this file; QtTest finds
// the slots through the meta-object.
std::unique_ptr<QObject> makeWireTest()
{
    return std::make_unique<WireTest>();
}

#include "wiretest.moc"
