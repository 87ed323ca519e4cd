/*
 * Implements the fixture's setup and helpers and supplies the program's main function. Connections
 * are made in steps: connectionTo sets the parameters, openConnection opens, loggedIn adds a
 * session. Helpers that return a value stop the whole run with qFatal when they fail, since the
 * checking macros of Qt Test can only return from a void function.
 */
#include "remotetests.h"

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

QList<QVariantList> rowsByCursor(TTableDataSet &dataset)
{
    QList<QVariantList> rows;
    // First rewinds, so the result does not depend on where the cursor stood; afterwards it stands
    // at the end.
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
    // Column 10 holds the item id, as compareItem also expects.
    for (const QVariantList &row : list.Table().toWireTable().rows)
        if (row.value(10).toInt() == itemId)
            return row;
    return std::nullopt;
}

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
    // A refused login shows as an empty table. The proxy ends with this function, but the session
    // stays with the connection.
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
    // Checked first, because the indexes below reach up to 10 and must not run past the row.
    QCOMPARE(row.size(), 11);
    QCOMPARE(row[0].toDateTime(), values.entryDate);
    QCOMPARE(row[1].toString(), values.title);
    QCOMPARE(row[2].toString(), values.login);
    QCOMPARE(row[4].toString(), values.url);
    QCOMPARE(row[5].toString(), values.note);
    // The flag arrives as text: "Yes" means favourite, and anything else counts as not.
    QCOMPARE(row[6].toString() == QLatin1StringView("Yes"), values.favourite);
    // Group 101 must read "Personal" in column 7 and "101" in column 8.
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

QTEST_GUILESS_MAIN(TestRemote)
