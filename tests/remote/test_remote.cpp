#include "methodcatalogue.h"
#include "rawclient.h"
#include "reservedport.h"
#include "scriptedserver.h"
#include "tdbxcommand.h"
#include "tdbxconnection.h"
#include "tdbxerror.h"
#include "tdbxreader.h"
#include "testaccount.h"
#include "testserver.h"
#include "tfield.h"
#include "tsqlconnection.h"
#include "ttabledataset.h"
#include "unit_serverfn.h"

#include <QJsonObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no error)");
}

QString callLine(const char *method)
{
    return QStringLiteral("call TServerMethodsKD.%1 from").arg(QLatin1StringView(method));
}

std::unique_ptr<TSQLConnection> connectionTo(const QString &host, quint16 port)
{
    auto connection = std::make_unique<TSQLConnection>();
    connection->SetParam(QLatin1StringView(DBXParams::kHostName), host);
    connection->SetParam(QLatin1StringView(DBXParams::kPort), QString::number(port));
    return connection;
}

// Every row as the dataset's cursor walks them, from the first.
QList<QVariantList> rowsByCursor(TTableDataSet &dataset)
{
    QList<QVariantList> rows;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        QVariantList row;
        for (int column = 0; column < dataset.FieldCount(); ++column)
            row.append(dataset.Fields(column).Value());
        rows.append(row);
    }
    return rows;
}

std::optional<QVariantList> itemRow(TTableDataSet &list, int itemId)
{
    for (const QVariantList &row : list.Table().rows)
        if (row.value(10).toInt() == itemId)
            return row;
    return std::nullopt;
}

struct ItemValues
{
    int group = 100;
    QString title, login, pass, url, note;
    QDateTime entryDate;
    bool favourite = false;
};

} // namespace
Q_DECLARE_METATYPE(ItemValues)

class TestRemote : public QObject
{
    Q_OBJECT

private:
    QString uniqueEmail(const char *tag);
    TestAccount newAccount(const char *tag, const QString &credential);
    std::unique_ptr<TSQLConnection> openConnection();
    // A connection holding the account's session.
    std::unique_ptr<TSQLConnection> loggedIn(const TestAccount &account);
    static QString logSince(const TestServer &server, qsizetype from);
    void compareItem(const QVariantList &row, const ItemValues &values, int itemId);

    TestServer m_server;
    RawClient m_raw;
    int m_nextEmail = 1;

private slots:
    void initTestCase();

    void connectionDefaults_data();
    void connectionDefaults();
    void paramNamesIgnoreCase();
    void openRefusesWhatItCannotServe_data();
    void openRefusesWhatItCannotServe();
    void openAndClose();
    void refusedConnectionNamesHostAndPort();
    void nilConnection_data();
    void nilConnection();
    void fieldReaders_data();
    void fieldReaders();
    void datasetMisuse_data();
    void datasetMisuse();
    void datasetTakesTheRowsAReaderHasLeft_data();
    void datasetTakesTheRowsAReaderHasLeft();

    void textMethods_data();
    void textMethods();
    void fixedTables_data();
    void fixedTables();
    void accountLogin_data();
    void accountLogin();
    void accountCreateNewStoresEveryField_data();
    void accountCreateNewStoresEveryField();
    void accountCreateNewReadsInOutsBackWhenFalse();
    void accountCreateNewReportsExistingUser();
    void accountVerify();
    void accountEmailPW_data();
    void accountEmailPW();
    void passwordReset();
    void changePassword();
    void itemLifeCycle_data();
    void itemLifeCycle();
    void listLargerThanOneFrameArrivesWhole();
    void dsServerModuleCreate_data();
    void dsServerModuleCreate();

    void oneCommandPerMethodPerProxy();
    void freedCommandsKeepRepliesInStep();
    void tableOwnership_data();
    void tableOwnership();
    void sessionSurvivesReopenUntilForgotten();
    void serverErrorTextPassesUnchanged();
    void parameterMisuse_data();
    void parameterMisuse();
    void proxyAfterCloseFails();
    void droppedConnection();
    void silentServerTimesOut();
    void malformedReplies_data();
    void malformedReplies();
    void brokenTableParts_data();
    void brokenTableParts();
};

QString TestRemote::uniqueEmail(const char *tag)
{
    return QStringLiteral("%1.%2@example.com").arg(QLatin1StringView(tag)).arg(m_nextEmail++);
}

TestAccount TestRemote::newAccount(const char *tag, const QString &credential)
{
    const auto account = TestAccount::createVerified(m_raw, m_server, uniqueEmail(tag), credential);
    if (!account)
        qFatal("could not create a test account");
    return *account;
}

std::unique_ptr<TSQLConnection> TestRemote::openConnection()
{
    auto connection = connectionTo(m_server.host(), m_server.port());
    connection->Open();
    return connection;
}

std::unique_ptr<TSQLConnection> TestRemote::loggedIn(const TestAccount &account)
{
    auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    if (proxy.AccountLogin(account.email, account.credential)->IsEmpty())
        qFatal("the test account could not log in");
    return connection;
}

QString TestRemote::logSince(const TestServer &server, qsizetype from)
{
    return server.log().mid(from);
}

void TestRemote::compareItem(const QVariantList &row, const ItemValues &values, int itemId)
{
    QCOMPARE(row.size(), 11);
    QCOMPARE(row[0].toDateTime(), values.entryDate);
    QCOMPARE(row[1].toString(), values.title);
    QCOMPARE(row[2].toString(), values.login);
    QCOMPARE(row[4].toString(), values.url);
    QCOMPARE(row[5].toString(), values.note);
    QCOMPARE(row[6].toString() == QLatin1StringView("Yes"), values.favourite);
    if (values.group == 101)
        QCOMPARE(row[7].toString(), QStringLiteral("Personal"));
    if (values.group == 102)
        QCOMPARE(row[7].toString(), QStringLiteral("Work"));
    QCOMPARE(row[8].toString(), QString::number(values.group));
    QCOMPARE(row[9].toString(), values.pass);
    QCOMPARE(row[10].toInt(), itemId);
}

void TestRemote::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_raw.connectTo(m_server.host(), m_server.port()));
}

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
    const TSQLConnection connection;
    QCOMPARE(connection.Param(name), value);
    QCOMPARE(connection.DriverName(), QStringLiteral("DataSnap"));
    QVERIFY(!connection.LoginPrompt());
    QCOMPARE(connection.ConnectTimeout(), 5000ms);
    QCOMPARE(connection.CallTimeout(), 30000ms);
    QVERIFY(!connection.Connected());
}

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
    QTest::newRow("filters") << "Filters"
                             << "{\"ZLibCompression\":{}}"
                             << "Unsupported transport filters \"{\"ZLibCompression\":{}}\"";
    QTest::newRow("port letters") << "Port"
                                  << "abc"
                                  << "The port \"abc\" is not a number from 1 to 65535";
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
    auto connection = connectionTo(m_server.host(), m_server.port());
    if (name == QLatin1StringView("Driver"))
        connection->SetDriverName(value);
    else
        connection->SetParam(name, value);
    QCOMPARE(errorOf([&] { connection->Open(); }), error);
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
}

void TestRemote::openAndClose()
{
    auto connection = connectionTo(m_server.host(), m_server.port());
    QVERIFY(!connection->DBXConnection());
    connection->Open();
    QVERIFY(connection->Connected());
    TDBXConnection *const first = connection->DBXConnection();
    QVERIFY(first);
    QCOMPARE(first->Peer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));

    connection->Open(); // already open: keeps the transport
    QCOMPARE(connection->DBXConnection(), first);

    connection->Close();
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
    connection->Close(); // closing twice is harmless

    connection->Open();
    QVERIFY(connection->Connected());
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("again")), QStringLiteral("again"));
}

void TestRemote::refusedConnectionNamesHostAndPort()
{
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
    const TSQLConnection closed;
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
    row("integer", K::Integer, 2147483647, "integer", 2147483647);
    row("digits as integer", K::Text, QStringLiteral(" 101 "), "integer", 101);
    row("words as integer", K::Text, QStringLiteral("ten"), "integer",
        QStringLiteral("error: Field 'F' (text) cannot be read as an integer"));
    row("boolean", K::Boolean, false, "boolean", false);
    row("integer as boolean", K::Integer, 1, "boolean", true);
    row("text true", K::Text, QStringLiteral("TRUE"), "boolean", true);
    row("text false", K::Text, QStringLiteral("false"), "boolean", false);
    row("text yes", K::Text, QStringLiteral("Yes"), "boolean",
        QStringLiteral("error: Field 'F' (text) cannot be read as a Boolean"));
    row("date-time", K::DateTime, when, "datetime", when);
    row("text as date-time", K::Text, QStringLiteral("2026-12-15T09:30:05.250+01:00"), "datetime",
        when);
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
    const TField field(QStringLiteral("F"), static_cast<ValueKind>(kind), value);
    QCOMPARE(field.FieldName(), QStringLiteral("F"));
    QCOMPARE(static_cast<int>(field.DataType()), kind);
    QVariant actual;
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
    WireTable table{
        {{QStringLiteral("Id"), ValueKind::Integer}, {QStringLiteral("Name"), ValueKind::Text}},
        {}};
    if (withRow)
        table.rows.append(QVariantList{7, QStringLiteral("seven")});
    TTableDataSet dataset(std::make_unique<TDBXReader>(table));
    dataset.setObjectName(name);
    if (withRow) // a row is there until the misuse
        QCOMPARE(dataset.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("seven"));
    if (misuse == QLatin1StringView("close"))
        dataset.Close();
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
    QTest::newRow("read past the end") << 4 << QList<int>{};
}

void TestRemote::datasetTakesTheRowsAReaderHasLeft()
{
    QFETCH(int, read);
    QFETCH(QList<int>, taken);
    WireTable table{{{QStringLiteral("Id"), ValueKind::Integer}}, {}};
    for (const int id : {1, 2, 3})
        table.rows.append(QVariantList{id});
    auto reader = std::make_unique<TDBXReader>(table);
    for (int row = 0; row < read; ++row)
        reader->Next();
    TTableDataSet dataset(std::move(reader));
    QList<int> ids;
    for (const QVariantList &row : rowsByCursor(dataset))
        ids.append(row.at(0).toInt());
    QCOMPARE(ids, taken);
}

void TestRemote::textMethods_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reversed");
    QTest::newRow("plain") << "Keldrona"
                           << "anordleK";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks and lines") << " a\nb "
                                      << " b\na ";
    QTest::newRow("accents") << QStringLiteral("Çà va é") << QStringLiteral("é av àÇ");
    QTest::newRow("quotes and braces") << "{\"x\":[1]}"
                                       << "}]1[:\"x\"{";
}

void TestRemote::textMethods()
{
    QFETCH(QString, value);
    QFETCH(QString, reversed);
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(value), value);
    QCOMPARE(proxy.ReverseString(value), reversed);
}

void TestRemote::fixedTables_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("getCountries") << "getCountries";
    QTest::newRow("getUserTypes") << "getUserTypes";
}

void TestRemote::fixedTables()
{
    QFETCH(QString, method);
    // What the server sends for the same call, read straight off the wire.
    const QJsonObject reply = m_raw.call(method, {});
    QString decodeError;
    const auto sent = decodeValue(
        ValueKind::Table, reply.value(QStringLiteral("values")).toArray().at(0), &decodeError);
    QVERIFY2(sent, qPrintable(decodeError));
    const WireTable expected = sent->value<WireTable>();
    QVERIFY(!expected.rows.isEmpty());

    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    TTableDataSet *const table =
        method == QLatin1StringView("getCountries") ? proxy.getCountries() : proxy.getUserTypes();
    QVERIFY(table->Active());
    QVERIFY(!table->Eof()); // stands on the first row
    QCOMPARE(table->Fields(0).Value(), expected.rows.first().first());
    QCOMPARE(table->Table().columns, expected.columns);
    QCOMPARE(rowsByCursor(*table), expected.rows);
}

void TestRemote::accountLogin_data()
{
    QTest::addColumn<bool>("knownEmail");
    QTest::addColumn<bool>("rightCredential");
    QTest::newRow("accepted") << true << true;
    QTest::newRow("wrong credential") << true << false;
    QTest::newRow("unknown e-mail") << false << true;
}

void TestRemote::accountLogin()
{
    QFETCH(bool, knownEmail);
    QFETCH(bool, rightCredential);
    const TestAccount account = newAccount("login", QStringLiteral("loginsecret"));
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    TTableDataSet *const rows =
        proxy.AccountLogin(knownEmail ? account.email : uniqueEmail("nobody"),
                           rightCredential ? account.credential : QStringLiteral("wrongsecret"));
    QCOMPARE(rows->IsEmpty(), !(knownEmail && rightCredential));
    QVERIFY(rows->FieldCount() >= 7);
    if (rows->IsEmpty())
        return;
    QCOMPARE(rows->FieldByName(QStringLiteral("UserID")).AsInteger(), account.userId);
    QCOMPARE(rows->FieldByName(QStringLiteral("LoginEmail")).AsString(), account.email);
    QVERIFY(rows->FieldByName(QStringLiteral("Verified")).AsBoolean());
}

void TestRemote::accountCreateNewStoresEveryField_data()
{
    QTest::addColumn<int>("userType");
    QTest::newRow("individual") << 1;
    QTest::newRow("company") << 2;
    QTest::newRow("both") << 3;
}

void TestRemote::accountCreateNewStoresEveryField()
{
    QFETCH(int, userType);
    const QString email = uniqueEmail("create");
    // Every text distinct, so that two swapped ordinals cannot go unnoticed.
    const QStringList texts = {QStringLiteral("Company Ltd"),
                               QStringLiteral("Ms"),
                               QStringLiteral("Ada"),
                               QStringLiteral("Lovelace"),
                               email,
                               QStringLiteral("createsecret"),
                               QStringLiteral("07700 900123"),
                               QStringLiteral("020 7946 0000"),
                               QStringLiteral("1 First Street"),
                               QStringLiteral("Second Floor"),
                               QStringLiteral("London"),
                               QStringLiteral("Greater London"),
                               QStringLiteral("SW1A 1AA"),
                               QStringLiteral("United Kingdom")};
    bool userCreated = false;
    bool existingUser = false;
    int userId = 0;
    QString vcode;
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    const bool handled =
        proxy.AccountCreateNew(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                               texts[7], texts[8], texts[9], texts[10], texts[11], texts[12],
                               texts[13], userType, userCreated, existingUser, userId, vcode);
    QVERIFY(handled);
    QVERIFY(userCreated);
    QVERIFY(!existingUser);
    QVERIFY(userId > 0);

    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(m_server.databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.prepare(QStringLiteral(
            "SELECT company, title, first_name, last_name, email, mobile, phone, address_line1, "
            "address_line2, city, county, post_code, country, user_type_id FROM users WHERE id = "
            "?")));
        query.addBindValue(userId);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        QStringList stored;
        for (int column = 0; column < 13; ++column)
            stored.append(query.value(column).toString());
        QCOMPARE(stored, QStringList(texts.mid(0, 5)) + texts.mid(6));
        QCOMPARE(query.value(13).toInt(), userType);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));

    // The credential went into its own slot: it verifies the account.
    QVERIFY(proxy.AccountVerify(email, texts[5], m_server.latestCodeFor(email)));
}

void TestRemote::accountCreateNewReadsInOutsBackWhenFalse()
{
    // An e-mail without "@" is refused with false; the server still sends
    // its in-out values back, and the caller's variables must take them.
    bool userCreated = true;
    bool existingUser = true;
    int userId = 77;
    QString vcode = QStringLiteral("sent by the client");
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    const bool handled =
        proxy.AccountCreateNew({}, {}, QStringLiteral("No"), QStringLiteral("Address"),
                               QStringLiteral("not-an-address"), QStringLiteral("secret"), {}, {},
                               {}, {}, {}, {}, {}, {}, 1, userCreated, existingUser, userId, vcode);
    QVERIFY(!handled);
    QVERIFY(!userCreated);
    QVERIFY(!existingUser);
    QCOMPARE(userId, 77); // not set by the server: travels both ways unchanged
    QCOMPARE(vcode, QString());
}

void TestRemote::accountCreateNewReportsExistingUser()
{
    const TestAccount account = newAccount("existing", QStringLiteral("existingsecret"));
    bool userCreated = false;
    bool existingUser = false;
    int userId = 0;
    QString vcode;
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QVERIFY(proxy.AccountCreateNew({}, {}, QStringLiteral("Again"), QStringLiteral("User"),
                                   account.email, QStringLiteral("othersecret"), {}, {}, {}, {}, {},
                                   {}, {}, {}, 1, userCreated, existingUser, userId, vcode));
    QVERIFY(!userCreated);
    QVERIFY(existingUser);
}

void TestRemote::accountVerify()
{
    const QString email = uniqueEmail("verify");
    const QString credential = QStringLiteral("verifysecret");
    const QJsonObject created = m_raw.call(QStringLiteral("AccountCreateNew"),
                                           TestAccount::createValues(email, credential));
    QVERIFY(created.value(QStringLiteral("values")).toArray().at(19).toBool());
    const QString code = m_server.latestCodeFor(email);
    QVERIFY(!code.isEmpty());
    const QString wrongCode =
        code == QLatin1StringView("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QVERIFY(!proxy.AccountVerify(email, credential, wrongCode));
    QVERIFY(proxy.AccountVerify(email, credential, code));
    // Now verified: the login row says so.
    TTableDataSet *const rows = proxy.AccountLogin(email, credential);
    QVERIFY(rows->FieldByName(QStringLiteral("Verified")).AsBoolean());
}

void TestRemote::accountEmailPW_data()
{
    QTest::addColumn<bool>("known");
    QTest::newRow("known address") << true;
    QTest::newRow("unknown address") << false;
}

void TestRemote::accountEmailPW()
{
    QFETCH(bool, known);
    const QString email =
        known ? newAccount("emailpw", QStringLiteral("emailsecret")).email : uniqueEmail("nobody");
    const QStringList before = QDir(m_server.outboxPath()).entryList(QDir::Files);
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.AccountEmailPW(email), known);
    const QStringList after = QDir(m_server.outboxPath()).entryList(QDir::Files);
    QCOMPARE(after.size() > before.size(), known);
}

void TestRemote::passwordReset()
{
    const TestAccount account = newAccount("reset", QStringLiteral("oldsecret"));
    const QString newCredential = QStringLiteral("newsecret");
    const QString verifyCode = m_server.latestCodeFor(account.email);
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());

    QVERIFY(proxy.AccountResetPW_req(account.email));
    const QString resetCode = m_server.latestCodeFor(account.email);
    QVERIFY(!resetCode.isEmpty());
    QVERIFY(resetCode != verifyCode);
    QVERIFY(!proxy.AccountResetPW(account.email, verifyCode, newCredential));
    QVERIFY(proxy.AccountResetPW(account.email, resetCode, newCredential));

    QVERIFY(!proxy.AccountLogin(account.email, newCredential)->IsEmpty());
    QVERIFY(proxy.AccountLogin(account.email, account.credential)->IsEmpty());
}

void TestRemote::changePassword()
{
    const TestAccount account = newAccount("change", QStringLiteral("currentsecret"));
    const QString newCredential = QStringLiteral("changedsecret");
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());

    QVERIFY(!proxy.AccountChangePW(account.userId, account.email, QStringLiteral("notcurrent"),
                                   newCredential));
    QVERIFY(
        proxy.AccountChangePW(account.userId, account.email, account.credential, newCredential));
    QVERIFY(!proxy.AccountLogin(account.email, newCredential)->IsEmpty());
}

void TestRemote::itemLifeCycle_data()
{
    QTest::addColumn<ItemValues>("created");
    QTest::addColumn<ItemValues>("edited");
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    QTest::newRow("personal favourite to work")
        << ItemValues{101,  "Bank", "ada", "scrambled-a", "www.bank.example", "PIN in the safe",
                      when, true}
        << ItemValues{102, "Bank (work)",   "ada.l", "scrambled-b", "https://bank.example",
                      "",  when.addDays(1), false};
    QTest::newRow("no group to personal")
        << ItemValues{100,
                      "Mail",
                      "ada@mail",
                      "x",
                      "",
                      "line one\nline two",
                      QDateTime(QDate(1999, 12, 31), QTime(0, 0)),
                      false}
        << ItemValues{101, "Mail", "ada@mail", "y", "mail.example", "line one", when, true};
    QTest::newRow("unicode to no group")
        << ItemValues{102,
                      QStringLiteral("Café ☕"),
                      QStringLiteral("zoë"),
                      QStringLiteral("ÿ"),
                      "",
                      QStringLiteral("naïve"),
                      when,
                      false}
        << ItemValues{100, QStringLiteral("Café"), "", "", "", "", when.addSecs(-3600), true};
}

void TestRemote::itemLifeCycle()
{
    QFETCH(ItemValues, created);
    QFETCH(ItemValues, edited);
    const TestAccount account = newAccount("items", QStringLiteral("itemsecret"));
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());

    int itemId = 0;
    QVERIFY(proxy.piCreateNew(itemId, account.userId, created.group, created.title, created.login,
                              created.pass, created.url, created.note, created.entryDate,
                              created.favourite));
    QVERIFY(itemId > 0);
    const int id = itemId;
    auto row = itemRow(*proxy.piGetList(account.userId), id);
    QVERIFY(row);
    compareItem(*row, created, id);

    QVERIFY(proxy.piEdit(itemId, account.userId, edited.group, edited.title, edited.login,
                         edited.pass, edited.url, edited.note, edited.entryDate, edited.favourite));
    QCOMPARE(itemId, id);
    row = itemRow(*proxy.piGetList(account.userId), id);
    QVERIFY(row);
    compareItem(*row, edited, id);

    QVERIFY(proxy.piDel(itemId, account.userId));
    QCOMPARE(itemId, id);
    QVERIFY(!itemRow(*proxy.piGetList(account.userId), id));

    // Gone now: both answer false and hand the identifier back.
    QVERIFY(!proxy.piEdit(itemId, account.userId, edited.group, edited.title, edited.login,
                          edited.pass, edited.url, edited.note, edited.entryDate,
                          edited.favourite));
    QCOMPARE(itemId, id);
    QVERIFY(!proxy.piDel(itemId, account.userId));
    QCOMPARE(itemId, id);
}

// Notes of control characters take six bytes each on the wire: 300 entries
// make a list of some 18 MB, over the 16 MiB a frame may hold.
void TestRemote::listLargerThanOneFrameArrivesWhole()
{
    constexpr int kEntries = 300;
    const TestAccount account = newAccount("large", QStringLiteral("largesecret"));
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());
    const QDateTime when(QDate(2026, 12, 16), QTime(7, 5, 3));
    for (int n = 0; n < kEntries; ++n) {
        const QString note = QString::number(n) + QString(9990, QChar(u'\x01'));
        int itemId = 0;
        QVERIFY(proxy.piCreateNew(itemId, account.userId, 100, QStringLiteral("Entry %1").arg(n),
                                  QStringLiteral("me"), QStringLiteral("scrambled"), QString(),
                                  note, when, false));
    }

    TTableDataSet *list = proxy.piGetList(account.userId);
    QCOMPARE(list->Table().rows.size(), kEntries);
    QSet<QString> notes;
    for (const QVariantList &row : list->Table().rows) {
        QCOMPARE(row.size(), 11);
        QCOMPARE(row[5].toString().size(),
                 9990 + QString::number(row[1].toString().mid(6).toInt()).size());
        notes.insert(row[5].toString());
    }
    QCOMPARE(notes.size(), kEntries);
    // The same connection answers the next call: no part of the list is left unread.
    QCOMPARE(proxy.EchoString(QStringLiteral("after")), QStringLiteral("after"));

    QVERIFY(account.login(m_raw));
    QCOMPARE(account.listRows(m_raw).size(), kEntries);
    QVERIFY2(m_raw.partsRead() >= 16, qPrintable(QString::number(m_raw.partsRead())));
}

void TestRemote::dsServerModuleCreate_data()
{
    QTest::addColumn<bool>("withSender");
    QTest::addColumn<bool>("instanceOwner");
    QTest::newRow("no sender") << false << true;
    QTest::newRow("sender, proxy owns it") << true << true;
    QTest::newRow("sender, caller keeps it") << true << false;
}

void TestRemote::dsServerModuleCreate()
{
    QFETCH(bool, withSender);
    QFETCH(bool, instanceOwner);
    auto sender = std::make_unique<QObject>();
    sender->setObjectName(QStringLiteral("sender"));
    const QPointer<QObject> watch = sender.get();
    const auto connection = openConnection();
    const qsizetype logStart = m_server.log().size();
    {
        TServerMethodsKDClient proxy(connection->DBXConnection(), instanceOwner);
        proxy.DSServerModuleCreate(withSender ? sender.get() : nullptr);
        if (withSender && instanceOwner)
            (void)sender.release(); // the proxy has freed it
    }
    QVERIFY(logSince(m_server, logStart).contains(callLine("DSServerModuleCreate")));
    QCOMPARE(watch.isNull(), withSender && instanceOwner);
}

void TestRemote::oneCommandPerMethodPerProxy()
{
    const auto connection = openConnection();
    TDBXConnection *const dbx = connection->DBXConnection();
    const int start = dbx->PrepareCount();
    {
        TServerMethodsKDClient unused(dbx);
    }
    QCOMPARE(dbx->PrepareCount(), start);

    TServerMethodsKDClient proxy(dbx);
    proxy.EchoString(QStringLiteral("one"));
    proxy.EchoString(QStringLiteral("two"));
    QCOMPARE(dbx->PrepareCount(), start + 1);
    proxy.ReverseString(QStringLiteral("three"));
    QCOMPARE(dbx->PrepareCount(), start + 2);
    proxy.EchoString(QStringLiteral("four"));
    proxy.ReverseString(QStringLiteral("five"));
    QCOMPARE(dbx->PrepareCount(), start + 2);

    TServerMethodsKDClient second(dbx);
    second.EchoString(QStringLiteral("six"));
    QCOMPARE(dbx->PrepareCount(), start + 3);
}

void TestRemote::freedCommandsKeepRepliesInStep()
{
    // A freed command releases its handle without waiting for the answer;
    // that answer must not be taken for the reply to a later call.
    const auto connection = openConnection();
    const QString texts[][2] = {{QStringLiteral("first"), QStringLiteral("tsrif")},
                                {QStringLiteral("second"), QStringLiteral("dnoces")},
                                {QStringLiteral("third"), QStringLiteral("driht")}};
    for (const auto &[text, reversed] : texts) {
        TServerMethodsKDClient proxy(connection->DBXConnection());
        QCOMPARE(proxy.EchoString(text), text);
        QCOMPARE(proxy.ReverseString(text), reversed);
    }
}

void TestRemote::tableOwnership_data()
{
    QTest::addColumn<bool>("instanceOwner");
    QTest::newRow("proxy owns tables") << true;
    QTest::newRow("caller owns tables") << false;
}

void TestRemote::tableOwnership()
{
    QFETCH(bool, instanceOwner);
    const auto connection = openConnection();
    std::vector<std::unique_ptr<TTableDataSet>> callerOwned;
    QPointer<TTableDataSet> first;
    QPointer<TTableDataSet> second;
    QPointer<TTableDataSet> other;
    {
        TServerMethodsKDClient proxy(connection->DBXConnection(), instanceOwner);
        first = proxy.getUserTypes();
        other = proxy.getCountries();
        second = proxy.getUserTypes(); // the next execution of the same command
        if (!instanceOwner)
            for (TTableDataSet *table : {first.data(), other.data(), second.data()})
                callerOwned.emplace_back(table);
        QCOMPARE(first.isNull(), instanceOwner);
        QVERIFY(!other.isNull()); // another command's execution frees nothing
        QVERIFY(!second.isNull());
        QVERIFY(!second->IsEmpty());
    }
    QCOMPARE(second.isNull(), instanceOwner);
    QCOMPARE(other.isNull(), instanceOwner);
    if (!instanceOwner)
        QCOMPARE(rowsByCursor(*callerOwned.front()), rowsByCursor(*callerOwned.back()));
}

void TestRemote::sessionSurvivesReopenUntilForgotten()
{
    const TestAccount account = newAccount("session", QStringLiteral("sessionsecret"));
    const auto connection = loggedIn(account);
    connection->Close();
    connection->Open();
    {
        TServerMethodsKDClient proxy(connection->DBXConnection());
        QVERIFY(proxy.piGetList(account.userId)->IsEmpty());
    }
    connection->ForgetSession();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    try {
        proxy.piGetList(account.userId);
        QFAIL("a call without the session was answered");
    } catch (const TDBXError &refusal) {
        QCOMPARE(QString::fromUtf8(refusal.what()), QStringLiteral("not logged in: log in again"));
        QCOMPARE(refusal.code(), QStringLiteral("session-ended"));
    }
    // A refusal is an answer: the connection stays open and usable.
    QVERIFY(connection->Connected());
    QCOMPARE(proxy.EchoString(QStringLiteral("still here")), QStringLiteral("still here"));
}

void TestRemote::serverErrorTextPassesUnchanged()
{
    const TestAccount account = newAccount("foreign", QStringLiteral("foreignsecret"));
    const TestAccount other = newAccount("victim", QStringLiteral("victimsecret"));
    // The server's own words for this refusal, read straight off the wire.
    RawClient raw;
    QVERIFY(raw.connectTo(m_server.host(), m_server.port()));
    QVERIFY(account.login(raw));
    const QString expected = raw.call(QStringLiteral("piGetList"), {other.userId})
                                 .value(QStringLiteral("error"))
                                 .toString();
    QVERIFY(!expected.isEmpty());

    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(errorOf([&] { proxy.piGetList(other.userId); }), expected);
    // A refusal ends only that call: the connection serves the next one.
    QVERIFY(connection->Connected());
    QCOMPARE(proxy.EchoString(QStringLiteral("after")), QStringLiteral("after"));
}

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
    const qsizetype logStart = m_server.log().size();
    const std::unique_ptr<TDBXCommand> command = connection->DBXConnection()->CreateCommand();
    command->SetCommandType(QLatin1StringView(kServerMethodCommandType));
    command->SetText(QStringLiteral("TServerMethodsKD.EchoString"));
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
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("before")), QStringLiteral("before"));
    connection->Close();
    const QString closed = QStringLiteral("Connection to 127.0.0.1:%1 is closed").arg(port);
    QCOMPARE(errorOf([&] { proxy.EchoString(QStringLiteral("after")); }), closed);
    QCOMPARE(errorOf([&] { proxy.ReverseString(QStringLiteral("after")); }), closed);
}

void TestRemote::droppedConnection()
{
    TestServer server;
    QVERIFY(server.start());
    auto connection = connectionTo(server.host(), server.port());
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(QStringLiteral("alive")), QStringLiteral("alive"));

    server.kill();
    QCOMPARE(
        errorOf([&] { proxy.EchoString(QStringLiteral("dead")); }),
        QStringLiteral("Connection to 127.0.0.1:%1 was closed by the server").arg(server.port()));
    QVERIFY(!connection->Connected());
    QVERIFY(!connection->DBXConnection());
    QCOMPARE(
        errorOf([&] { connection->Open(); }),
        QStringLiteral("Connection to 127.0.0.1:%1 failed: Connection refused").arg(server.port()));
}

void TestRemote::silentServerTimesOut()
{
    // Accepts connections (the kernel does, even before accept) and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), silent.serverPort());
    connection->SetCallTimeout(300ms);
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(errorOf([&] { proxy.EchoString(QStringLiteral("anyone?")); }),
             QStringLiteral("Connection to 127.0.0.1:%1 timed out after 300 ms")
                 .arg(silent.serverPort()));
    QVERIFY(!connection->Connected());
}

void TestRemote::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("prepareReply");
    QTest::addColumn<QByteArray>("executeReply");
    QTest::addColumn<QString>("error"); // %PEER% stands for host:port
    QTest::addColumn<bool>("stillConnected");
    const auto frame = [](const char *body) {
        return ScriptedServer::frame(body);
    };
    const QByteArray goodPrepare =
        frame(R"({"id":%ID%,"handle":1,"params":[)"
              R"({"name":"Value","kind":"text","direction":"in"},)"
              R"({"name":"ReturnParameter","kind":"text","direction":"result"}]})");

    QTest::newRow("not JSON") << frame("{oops") << QByteArray()
                              << "The server at %PEER% sent a bad frame: frame is not valid JSON: "
                                 "unterminated object"
                              << false;
    QTest::newRow("frame over the limit")
        << QByteArray("\x7f\xff\xff\xff", 4) << QByteArray()
        << "The server at %PEER% sent a bad frame: frame of 2147483647 bytes exceeds the limit of "
           "16777216 bytes"
        << false;
    QTest::newRow("no id") << frame("{}") << QByteArray()
                           << "The server at %PEER% sent a reply without an id" << false;
    QTest::newRow("protocol error") << frame(R"({"error":"frame does not hold a JSON object"})")
                                    << QByteArray() << "frame does not hold a JSON object" << false;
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
    const ScriptedServer peer(
        {{QStringLiteral("prepare"), prepareReply}, {QStringLiteral("execute"), executeReply}});
    auto connection = connectionTo(QStringLiteral("127.0.0.1"), peer.port());
    connection->SetCallTimeout(5000ms);
    connection->Open();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(
        errorOf([&] { proxy.EchoString(QStringLiteral("x")); }),
        error.replace(QStringLiteral("%PEER%"), QStringLiteral("127.0.0.1:%1").arg(peer.port())));
    QCOMPARE(connection->Connected(), stillConnected);
}

void TestRemote::brokenTableParts_data()
{
    QTest::addColumn<QByteArray>("laterPart");
    QTest::addColumn<QString>("error"); // %PEER% stands for host:port, %ID% for the request id
    QTest::newRow("error between the parts")
        << ScriptedServer::frame(R"({"id":%ID%,"error":"the store went away"})")
        << "The server at %PEER% broke off its reply to request %ID%: the store went away";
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
    const QByteArray firstPart = ScriptedServer::frame(
        R"({"id":%ID%,"values":[{"columns":[{"name":"Country","kind":"text"}],)"
        R"("rows":[["A"]],"continued":true}]})");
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

QTEST_GUILESS_MAIN(TestRemote)
#include "test_remote.moc"
