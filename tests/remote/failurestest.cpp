// Misuse, dropped and silent connections, replies that break the protocol.
#include "remotetests.h"

// Provokes errors on purpose and checks both the exact message and the state the connection is
// left in. The first test misuses a command on the client side and uses the server's log to show
// that no call went out. The next ones close the connection, kill the server or let it stay
// silent. The last two use a ScriptedServer that answers prepare and execute with prepared bytes.
// Their rows separate replies after which the connection stays usable from those that force it to
// close.
void TestRemote::parameterMisuse_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    const QString value = QStringLiteral("Parameter 'Value' of TServerMethodsKD.EchoString");
    QTest::newRow("integer into text")
        << "SetInt32" << value + " is of kind text and cannot be set as integer";
    QTest::newRow("boolean into text")
        << "SetBoolean" << value + " is of kind text and cannot be set as boolean";
    QTest::newRow("date-time into text")
        << "SetAsDateTime" << value + " is of kind text and cannot be set as date-time";
    QTest::newRow("text read as integer")
        << "GetInt32" << value + " is of kind text and cannot be read as integer";
    QTest::newRow("text read as table")
        << "GetDBXReader" << value + " is of kind text and cannot be read as table";
    QTest::newRow("unset before execute") << "ExecuteUnset" << value + " has no value";
    QTest::newRow("ordinal past the end")
        << "Ordinal2"
        << "Parameter ordinal 2 is out of range: TServerMethodsKD.EchoString has 2 parameters";
    QTest::newRow("negative ordinal")
        << "Ordinal-1"
        << "Parameter ordinal -1 is out of range: TServerMethodsKD.EchoString has 2 parameters";
    QTest::newRow("unprepared") << "Unprepared"
                                << "The command TServerMethodsKD.EchoString is not prepared";
}

void TestRemote::parameterMisuse()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    const auto connection = openConnection();
    // Remembers the log's length, so that the check at the end looks only at what this row added
    // and not at echoes from other tests.
    const qsizetype logStart = m_server.log().size();
    const std::unique_ptr<TDBXCommand> command = connection->DBXConnection()->CreateCommand();
    command->SetCommandType(QLatin1StringView(kServerMethodCommandType));
    command->SetText(QStringLiteral("TServerMethodsKD.EchoString"));
    // Preparing is left out for one row only; there, merely asking for the parameters must already
    // fail.
    if (operation != QLatin1StringView("Unprepared"))
        command->Prepare();
    QCOMPARE(errorOf([&] {
                 if (operation == QLatin1StringView("Unprepared"))
                     command->Parameters();
                 else if (operation.startsWith(QLatin1StringView("Ordinal")))
                     command->Parameters()[operation.mid(7).toInt()];
                 else if (operation == QLatin1StringView("ExecuteUnset"))
                     command->ExecuteUpdate();
                 else {
                     // The parameter at ordinal 0 is 'Value', of kind text, so each setter or
                     // getter below asks for a kind that it does not hold.
                     TDBXValue &value = command->Parameters()[0]->Value();
                     if (operation == QLatin1StringView("SetInt32"))
                         value.SetInt32(1);
                     else if (operation == QLatin1StringView("SetBoolean"))
                         value.SetBoolean(true);
                     else if (operation == QLatin1StringView("SetAsDateTime"))
                         value.SetAsDateTime(QDateTime::currentDateTime());
                     else if (operation == QLatin1StringView("GetInt32"))
                         value.GetInt32();
                     else
                         value.GetDBXReader(true);
                 }
             }),
             error);
    // Refused by the client: nothing was executed on the server.
    QVERIFY(!logSince(m_server, logStart).contains(callLine("EchoString")));
}

void TestRemote::proxyAfterCloseFails()
{
    auto connection = openConnection();
    const quint16 port = m_server.port();
    // The proxy outlives the Close below and must then report an error instead of using the closed
    // transport.
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("before")), QStringLiteral("before"));
    connection->Close();
    const QString closed = QStringLiteral("Connection to 127.0.0.1:%1 is closed").arg(port);
    // EchoString has already run on this proxy and ReverseString has not. Both must give the same
    // message, whether or not a method was used before the Close.
    QCOMPARE(errorOf([&] { proxy.EchoString(QStringLiteral("after")); }), closed);
    QCOMPARE(errorOf([&] { proxy.ReverseString(QStringLiteral("after")); }), closed);
}

void TestRemote::droppedConnection()
{
    // A server of its own, because it is killed below and the shared m_server must go on serving
    // the other tests.
    TestServer server;
    QVERIFY(server.start());
    auto connection = connectionTo(server.host(), server.port());
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("alive")), QStringLiteral("alive"));

    server.kill();
    // The loss shows up in the next call. The connection's state is checked after that failure,
    // when it must report itself closed and give out no transport.
    QCOMPARE(
        errorOf([&] { proxy.EchoString(QStringLiteral("dead")); }),
        QStringLiteral("Connection to 127.0.0.1:%1 was closed by the server").arg(server.port()));
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
    // Opening again goes to the same port, where nobody listens any more, so the message changes
    // from a closed connection to a refused one.
    QCOMPARE(
        errorOf([&] { connection->Open(); }),
        QStringLiteral("Connection to 127.0.0.1:%1 failed: Connection refused").arg(server.port()));
}

void TestRemote::silentServerTimesOut()
{
    // Accepts connections (the kernel does, even before accept) and never answers.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), silent.serverPort());
    // Much shorter than the default of 30000 ms, to keep the test quick. The value reappears in
    // the expected message.
    connection->SetCallTimeout(300ms);
    // Must succeed although the peer never answers: opening does not wait for a reply, so the
    // timeout hits the first call.
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(errorOf([&] { proxy.EchoString(QStringLiteral("anyone?")); }),
             QStringLiteral("Connection to 127.0.0.1:%1 timed out after 300 ms")
                 .arg(silent.serverPort()));
    // A call that timed out closes the connection, so an answer arriving late cannot be taken for
    // the reply to a later request.
    QVERIFY(!connection->Connected());
}

void TestRemote::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("prepareReply");
    QTest::addColumn<QByteArray>("executeReply");
    QTest::addColumn<QString>("error"); // %PEER% stands for host:port
    // False where the frame, its id or the protocol itself is wrong, since the next reply could
    // not be matched with certainty. True where a complete frame with the right id merely holds
    // unusable content.
    QTest::addColumn<bool>("stillConnected");
    const auto frame = [](const char *body) {
        return ScriptedServer::frame(body);
    };
    // A valid prepare reply with two parameters, one in and one result. The rows that use it get
    // as far as execute, whose reply then has to bring two values.
    const QByteArray goodPrepare =
        frame(R"({"id":%ID%,"handle":1,"params":[)"
              R"({"name":"Value","kind":"text","direction":"in"},)"
              R"({"name":"ReturnParameter","kind":"text","direction":"result"}]})");

    QTest::newRow("not JSON") << frame("{oops") << QByteArray()
                              << "The server at %PEER% sent a bad frame: frame is not valid JSON: "
                                 "a name expected"
                              << false;
    // The four bytes are the length prefix, high byte first: 7f ff ff ff is 2147483647, above the
    // limit of 16777216. They are sent raw and without a body, so the client has to refuse on the
    // length alone and not wait for the rest.
    QTest::newRow("frame over the limit")
        << QByteArray("\x7f\xff\xff\xff", 4) << QByteArray()
        << "The server at %PEER% sent a bad frame: frame of 2147483647 bytes exceeds the limit of "
           "16777216 bytes"
        << false;
    QTest::newRow("no id") << frame("{}") << QByteArray()
                           << "The server at %PEER% sent a reply without an id" << false;
    // With no id but an error text, the server's own words become the message, without the address
    // in front.
    QTest::newRow("protocol error") << frame(R"({"error":"frame does not hold a JSON object"})")
                                    << QByteArray() << "frame does not hold a JSON object" << false;
    // The first request on a connection has the id 1, so an answer to 99 cannot belong to it.
    QTest::newRow("answer to a later request")
        << frame(R"({"id":99,"handle":1,"params":[]})") << QByteArray()
        << "The server at %PEER% answered request 99 while 1 was awaited" << false;
    QTest::newRow("no handle") << frame(R"({"id":%ID%,"params":[]})") << QByteArray()
                               << "The server at %PEER% sent no handle or parameter list for "
                                  "TServerMethodsKD.EchoString"
                               << true;
    QTest::newRow("unknown kind")
        << frame(
               R"({"id":%ID%,"handle":1,"params":[{"name":"Value","kind":"blob","direction":"in"}]})")
        << QByteArray()
        << "The server at %PEER% sent an unusable parameter list for TServerMethodsKD.EchoString"
        << true;
    QTest::newRow("too few values") << goodPrepare << frame(R"({"id":%ID%,"values":[null]})")
                                    << "The server at %PEER% returned 1 values for the 2 "
                                       "parameters of TServerMethodsKD.EchoString"
                                    << true;
    // The null for the in parameter is accepted; the 5 fails because the result was declared as
    // text.
    QTest::newRow("value of the wrong kind")
        << goodPrepare << frame(R"({"id":%ID%,"values":[null,5]})")
        << "Parameter 'ReturnParameter' of TServerMethodsKD.EchoString got a bad value from the "
           "server: expected a text"
        << true;
}

void TestRemote::malformedReplies()
{
    QFETCH(QByteArray, prepareReply);
    QFETCH(QByteArray, executeReply);
    QFETCH(QString, error);
    QFETCH(bool, stillConnected);
    // Replies are looked up by operation. Rows with an empty executeReply fail at prepare, so the
    // empty one is not needed.
    const ScriptedServer peer(
        {{QStringLiteral("prepare"), prepareReply}, {QStringLiteral("execute"), executeReply}});
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), peer.port());
    connection->SetCallTimeout(5000ms);
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // replace changes the fetched text in place, which is possible because QFETCH gives each row
    // its own copy.
    QCOMPARE(
        errorOf([&] { proxy.EchoString(QStringLiteral("x")); }),
        error.replace(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(peer.port())));
    QCOMPARE(connection->Connected(), stillConnected);
}

void TestRemote::brokenTableParts_data()
{
    QTest::addColumn<QByteArray>("laterPart");
    QTest::addColumn<QString>("error"); // %PEER% stands for host:port, %ID% for the request id
    // The request id is right here, but an error stands where more rows were due.
    QTest::newRow("error between the parts")
        << ScriptedServer::frame(R"({"id":%ID%,"error":"the store went away"})")
        << "The server at %PEER% broke off its reply to request %ID%: the store went away";
    // Well formed, but with the id 99 while request 2 is being answered, so its rows must not be
    // joined to the first part.
    QTest::newRow("part of another request")
        << ScriptedServer::frame(R"({"id":99,"rows":[["B"]]})")
        << "The server at %PEER% broke off its reply to request %ID%: a frame of another "
           "request";
}

void TestRemote::brokenTableParts()
{
    QFETCH(QByteArray, laterPart);
    QFETCH(QString, error);
    const QByteArray prepare = ScriptedServer::frame(
        R"({"id":%ID%,"handle":1,"params":[)"
        R"({"name":"ReturnParameter","kind":"table","direction":"result"}]})");
    // A valid beginning of a table with one row. "continued" set to true announces another frame,
    // so the client has to read on before it can return the table.
    const QByteArray firstPart = ScriptedServer::frame(
        R"({"id":%ID%,"values":[{"columns":[{"name":"Country","kind":"text"}],)"
        R"("rows":[["A"]],"continued":true}]})");
    // Both frames are the answer to the one execute and are sent back to back.
    const ScriptedServer peer(
        {{QStringLiteral("prepare"), prepare}, {QStringLiteral("execute"), firstPart + laterPart}});
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), peer.port());
    connection->SetCallTimeout(5000ms);
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // The prepare is the connection's first request, the execute its second.
    QCOMPARE(
        errorOf([&] { proxy.getCountries(); }),
        error.replace(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(peer.port()))
            .replace(QStringLiteral("%ID%"), QStringLiteral("2")));
    // A reply broken off midway leaves the stream out of step: the connection is closed.
    QVERIFY(!connection->Connected());
}
