// Connections, their parameters and the datasets a reader fills.
#include "remotetests.h"

// Exercises a connection from its default settings through opening, refusal, closing and
// reopening, then the field conversions and the dataset cursor that sit on top of it. Qt Test runs
// each _data function first and then the function of the same name once per row, with QFETCH
// picking the columns by name. The connection tests that need a peer use the shared m_server,
// while the field and dataset tests build their values in memory and need no server. Refusals are
// compared as complete texts, which errorOf returns from the code it is handed.
void TestRemote::connectionDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("protocol") << "CommunicationProtocol"
                              << "tcp/ip";
    QTest::newRow("context") << "DatasnapContext"
                             << "datasnap/";
    QTest::newRow("filters") << "Filters"
                             << "{}";
    QTest::newRow("port") << "Port"
                          << "45050";
}

void TestRemote::connectionDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    // Nothing is set and Open is not called, so every value below comes from construction alone.
    const TSQLConnection connection;
    QCOMPARE(connection.Param(name), value);
    QCOMPARE(connection.DriverName(), QStringLiteral("DataSnap"));
    QVERIFY(!connection.LoginPrompt());
    QCOMPARE(connection.ConnectTimeout(), 5000ms);
    QCOMPARE(connection.CallTimeout(), 30000ms);
    QVERIFY(!connection.Connected());
}

// Names are written in one case and read in another: "HOSTNAME" is set and "HostName" finds it. A
// name that was never set reads as an empty string and is not an error.
void TestRemote::paramNamesIgnoreCase()
{
    TSQLConnection connection;
    connection.SetParam(QStringLiteral("HOSTNAME"), QStringLiteral("vault.example"));
    connection.SetParam(QStringLiteral("port"), QStringLiteral("4711"));
    QCOMPARE(connection.Param(QStringLiteral("HostName")), QStringLiteral("vault.example"));
    QCOMPARE(connection.Param(QStringLiteral("Port")), QStringLiteral("4711"));
    QCOMPARE(connection.Param(QStringLiteral("NoSuchParam")), QString());
}

void TestRemote::openRefusesWhatItCannotServe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("driver") << "Driver"
                            << "MySQL"
                            << "Unknown driver \"MySQL\"";
    QTest::newRow("protocol") << "CommunicationProtocol"
                              << "http"
                              << "Unsupported communication protocol \"http\"";
    // The refused text is quoted as it stands, so the quotes inside it appear unescaped in the
    // message.
    QTest::newRow("filters") << "Filters"
                             << "{\"ZLibCompression\":{}}"
                             << "Unsupported transport filters \"{\"ZLibCompression\":{}}\"";
    QTest::newRow("port letters") << "Port"
                                  << "abc"
                                  << "The port \"abc\" is not a number from 1 to 65535";
    // The rows 0 and 65536 sit one step outside either end of the accepted range 1 to 65535. The
    // port is kept as text, so letters reach Open too and get the same message.
    QTest::newRow("port zero") << "Port"
                               << "0"
                               << "The port \"0\" is not a number from 1 to 65535";
    QTest::newRow("port too big") << "Port"
                                  << "65536"
                                  << "The port \"65536\" is not a number from 1 to 65535";
    QTest::newRow("no host") << "HostName"
                             << ""
                             << "The connection has no host name";
}

void TestRemote::openRefusesWhatItCannotServe()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, error);
    // Starts from the setup that openAndClose opens successfully and spoils a single setting, so
    // the refusal can only be due to that setting.
    auto connection = connectionTo(m_server.host(), m_server.port());
    // The driver has its own setter; the other rows name a parameter.
    if (name == QLatin1StringView("Driver"))
        connection->SetDriverName(value);
    else
        connection->SetParam(name, value);
    QCOMPARE(errorOf([&] { connection->Open(); }), error);
    // A refused Open must leave the object as it was before: not connected, with a null
    // DBXConnection().
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
}

void TestRemote::openAndClose()
{
    auto connection = connectionTo(m_server.host(), m_server.port());
    QVERIFY(!connection->DBXConnection());
    connection->Open();
    QVERIFY(connection->Connected());
    // Kept to compare identities after the second Open. It is not used again after Close, when
    // DBXConnection() turns null.
    TDBXConnection *const first = connection->DBXConnection();
    QVERIFY(first);
    QCOMPARE(first->Peer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));

    connection->Open(); // already open: keeps the transport
    QCOMPARE(connection->DBXConnection(), first);

    connection->Close();
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
    connection->Close(); // closing twice is harmless

    // The same object must be able to open again after Close. The echo shows that the new
    // transport really carries calls, which Connected() alone would not.
    connection->Open();
    QVERIFY(connection->Connected());
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("again")), QStringLiteral("again"));
}

void TestRemote::refusedConnectionNamesHostAndPort()
{
    // Stays in scope until the end of the test, so it still exists while Open tries the port taken
    // from it.
    const ReservedPort closed;
    const quint16 freePort = closed.port();
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), freePort);
    QCOMPARE(errorOf([&] { connection->Open(); }),
             QStringLiteral("Connection to 127.0.0.1:%1 failed: Connection refused").arg(freePort));
    QVERIFY(!connection->Connected());
}

void TestRemote::nilConnection_data()
{
    QTest::addColumn<bool>("instanceOwner");
    QTest::newRow("instance owner") << true;
    QTest::newRow("caller owns") << false;
}

void TestRemote::nilConnection()
{
    QFETCH(bool, instanceOwner);
    const QString expected =
        QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened.");
    // Never opened, so DBXConnection() hands the proxy a null pointer.
    const TSQLConnection closed;
    // The constructor itself raises the error, so it has to run inside the lambda. Both values of
    // instanceOwner and the one-argument form must give the same text, including its two spaces
    // after the first sentence.
    QCOMPARE(errorOf([&] { TServerMethodsKDClient proxy(closed.DBXConnection(), instanceOwner); }),
             expected);
    QCOMPARE(errorOf([&] { TServerMethodsKDClient proxy(closed.DBXConnection()); }), expected);
}

void TestRemote::fieldReaders_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("as");
    QTest::addColumn<QVariant>("expected"); // a QString holding "error: ..." for a refusal
    // The offset of 3600 seconds is one hour, which is why the text form ends in "+01:00". The 250
    // milliseconds must survive the conversion in both directions.
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 30, 5, 250), Qt::OffsetFromUTC, 3600);
    const auto row = [](const char *name, ValueKind kind, const QVariant &value, const char *as,
                        const QVariant &expected) {
        QTest::newRow(name) << static_cast<int>(kind) << value << QString::fromLatin1(as)
                            << expected;
    };
    using K = ValueKind;
    row("text as text", K::Text, QStringLiteral("Ada"), "string", QStringLiteral("Ada"));
    row("integer as text", K::Integer, -42, "string", QStringLiteral("-42"));
    row("boolean as text", K::Boolean, true, "string", QStringLiteral("True"));
    row("date-time as text", K::DateTime, when, "string",
        QStringLiteral("2026-12-15T09:30:05.250+01:00"));
    row("JSON as text", K::Json, QVariant::fromValue(QJsonValue(QJsonObject{{"a", 1}})), "string",
        QStringLiteral("{\"a\":1}"));
    // The largest 32-bit signed integer, to show that the top of the range is read unchanged.
    row("integer", K::Integer, 2147483647, "integer", 2147483647);
    // Blanks around the digits are ignored: " 101 " gives 101.
    row("digits as integer", K::Text, QStringLiteral(" 101 "), "integer", 101);
    row("words as integer", K::Text, QStringLiteral("ten"), "integer",
        QStringLiteral("error: Field 'F' (text) cannot be read as an integer"));
    row("boolean", K::Boolean, false, "boolean", false);
    row("integer as boolean", K::Integer, 1, "boolean", true);
    // Upper-case "TRUE" and lower-case "false" are both read, but "Yes" is refused: text is not a
    // Boolean merely because it sounds like one.
    row("text true", K::Text, QStringLiteral("TRUE"), "boolean", true);
    row("text false", K::Text, QStringLiteral("false"), "boolean", false);
    row("text yes", K::Text, QStringLiteral("Yes"), "boolean",
        QStringLiteral("error: Field 'F' (text) cannot be read as a Boolean"));
    row("date-time", K::DateTime, when, "datetime", when);
    row("text as date-time", K::Text, QStringLiteral("2026-12-15T09:30:05.250+01:00"), "datetime",
        when);
    // Text without an offset is taken as local time, so the expected value is built without a time
    // zone and is local as well.
    row("older text as local date-time", K::Text, QStringLiteral("2026-12-15T09:30:05.250"),
        "datetime", QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5, 250)));
    row("number as date-time", K::Integer, 5, "datetime",
        QStringLiteral("error: Field 'F' (integer) cannot be read as a date-time"));
}

void TestRemote::fieldReaders()
{
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, as);
    QFETCH(QVariant, expected);
    // The kind is stored in the test table as an int and cast back here. The field is built on its
    // own, without a dataset around it.
    const TField field(QStringLiteral("F"), static_cast<ValueKind>(kind), value);
    QCOMPARE(field.FieldName(), QStringLiteral("F"));
    QCOMPARE(static_cast<int>(field.DataType()), kind);
    QVariant actual;
    // The value goes through the one reader named in the row; anything other than the first three
    // names falls to AsDateTime. If the reader throws, actual keeps its initial invalid state
    // until the error text replaces it below.
    const QString error = errorOf([&] {
        if (as == QLatin1StringView("string"))
            actual = field.AsString();
        else if (as == QLatin1StringView("integer"))
            actual = field.AsInteger();
        else if (as == QLatin1StringView("boolean"))
            actual = field.AsBoolean();
        else
            actual = field.AsDateTime();
    });
    // errorOf returns "(no error)" when nothing was thrown. Any other text is turned into an
    // "error: ..." value, so results and refusals go through the same comparison.
    if (error != QLatin1StringView("(no error)"))
        actual = QStringLiteral("error: ") + error;
    QCOMPARE(actual, expected);
}

void TestRemote::datasetMisuse_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withRow");
    QTest::addColumn<QString>("misuse");
    QTest::addColumn<QString>("error");
    // An empty object name is left out of the message, while a set one such as cdsPL appears in
    // it.
    QTest::newRow("closed") << "" << true << "close"
                            << "The dataset is closed";
    QTest::newRow("closed, named") << "cdsPL" << true << "close"
                                   << "The dataset cdsPL is closed";
    QTest::newRow("empty") << "" << false << "field"
                           << "The dataset has no current record";
    QTest::newRow("past the last row") << "ssmPL" << true << "next"
                                       << "The dataset ssmPL has no current record";
    QTest::newRow("unknown field") << "" << true << "name"
                                   << "Field 'Nope' not found in the dataset";
    // Two fields have the indexes 0 and 1, so 2 is the first one out of range.
    QTest::newRow("index past the end")
        << "cdsPL" << true << "index"
        << "Field index 2 is out of range: the dataset cdsPL has 2 fields";
}

void TestRemote::datasetMisuse()
{
    QFETCH(QString, name);
    QFETCH(bool, withRow);
    QFETCH(QString, misuse);
    QFETCH(QString, error);
    // The first braces hold the columns and the second, empty ones the rows. Without a row
    // appended below, the dataset is open but has no current record.
    WireTable table{
        {{QStringLiteral("Id"), ValueKind::Integer}, {QStringLiteral("Name"), ValueKind::Text}},
        {}};
    if (withRow)
        table.rows.append(QVariantList{7, QStringLiteral("seven")});
    // The dataset takes over the reader through the unique_ptr; the test keeps no pointer to it.
    TTableDataSet dataset(std::make_unique<TDBXReader>(CompactTable(table)));
    dataset.setObjectName(name);
    // The lower-case "name" must find the column "Name". This also proves that the record was
    // readable, so the error that follows comes from the misuse.
    if (withRow) // a row is there until the misuse
        QCOMPARE(dataset.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("seven"));
    if (misuse == QLatin1StringView("close"))
        dataset.Close();
    // The table has one row, so a single Next moves past the last. That step is outside errorOf
    // and must succeed; the error comes only with the field access afterwards.
    if (misuse == QLatin1StringView("next"))
        dataset.Next();
    QCOMPARE(errorOf([&] {
                 if (misuse == QLatin1StringView("index"))
                     dataset.Fields(2);
                 else if (misuse == QLatin1StringView("name"))
                     dataset.FieldByName(QStringLiteral("Nope"));
                 else
                     dataset.Fields(0);
             }),
             error);
}

void TestRemote::datasetTakesTheRowsAReaderHasLeft_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<QList<int>>("taken");
    QTest::newRow("none read") << 0 << QList<int>{1, 2, 3};
    QTest::newRow("one read") << 1 << QList<int>{2, 3};
    QTest::newRow("all read") << 3 << QList<int>{};
    // Four calls of Next on three rows: going past the end must neither fail nor bring rows back.
    QTest::newRow("read past the end") << 4 << QList<int>{};
}

void TestRemote::datasetTakesTheRowsAReaderHasLeft()
{
    QFETCH(int, read);
    QFETCH(QList<int>, taken);
    WireTable table{{{QStringLiteral("Id"), ValueKind::Integer}}, {}};
    for (const int id : {1, 2, 3})
        table.rows.append(QVariantList{id});
    auto reader = std::make_unique<TDBXReader>(CompactTable(table));
    // Each Next uses up one row, the first call included: with read at 1, row 1 is gone and the
    // dataset gets 2 and 3.
    for (int row = 0; row < read; ++row)
        reader->Next();
    // The reader is moved in at its present position, and the dataset takes only what is left from
    // there.
    TTableDataSet dataset(std::move(reader));
    QList<int> ids;
    for (const QVariantList &row : rowsByCursor(dataset))
        ids.append(row.at(0).toInt());
    QCOMPARE(ids, taken);
}
