// Commands of a proxy, tables it owns, sessions and refusals.
#include "remotetests.h"

// Counts are compared with a value read at the start, so commands the connection may already have
// prepared do not matter; only the differences are checked.
void TestRemote::oneCommandPerMethodPerProxy()
{
    const auto connection = openConnection();
    TDBXConnection *const dbx = connection->DBXConnection();
    const int start = dbx->PrepareCount();
    {
        TServerMethodsKDClient unused(dbx);
    }
    // Building and destroying a proxy without a call prepares nothing: a command is prepared on
    // the first call of its method.
    QCOMPARE(dbx->PrepareCount(), start);

    TServerMethodsKDClient proxy(dbx);
    proxy.EchoString(QStringLiteral("one"));
    proxy.EchoString(QStringLiteral("two"));
    // Two EchoString calls add one, because the proxy keeps its command for the next call;
    // ReverseString then adds its own.
    QCOMPARE(dbx->PrepareCount(), start + 1);
    proxy.ReverseString(QStringLiteral("three"));
    QCOMPARE(dbx->PrepareCount(), start + 2);
    proxy.EchoString(QStringLiteral("four"));
    proxy.ReverseString(QStringLiteral("five"));
    QCOMPARE(dbx->PrepareCount(), start + 2);

    TServerMethodsKDClient second(dbx);
    second.EchoString(QStringLiteral("six"));
    // The first proxy still holds an EchoString command, yet the count goes from start + 2 to
    // start + 3: commands are kept per proxy, not per connection.
    QCOMPARE(dbx->PrepareCount(), start + 3);
}

void TestRemote::freedCommandsKeepRepliesInStep()
{
    // A freed command releases its handle without waiting for the answer;
    // that answer must not be taken for the reply to a later call.
    const auto connection = openConnection();
    // No text equals its reversal or another row's text, so a reply taken one step late shows up
    // as a mismatch.
    const QString texts[][2] = {{QStringLiteral("first"), QStringLiteral("tsrif")},
                                {QStringLiteral("second"), QStringLiteral("dnoces")},
                                {QStringLiteral("third"), QStringLiteral("driht")}};
    for (const auto &[text, reversed] : texts) {
        // The proxy must live inside the loop: its end frees the commands of both methods, and the
        // next round then calls over the same connection.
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
    // A QPointer turns null when its object is deleted, which lets the test see who freed a table
    // without touching freed memory.
    QPointer<TTableDataSet> first;
    QPointer<TTableDataSet> second;
    QPointer<TTableDataSet> other;
    {
        TServerMethodsKDClient proxy(connection->DBXConnection(), instanceOwner);
        first = proxy.getUserTypes();
        other = proxy.getCountries();
        second = proxy.getUserTypes(); // the next execution of the same command
        // Ownership is taken before the checks, since a failing QCOMPARE returns at once and would
        // leak the tables. The order matters too: front() is the first getUserTypes result and
        // back() the second.
        if (!instanceOwner)
            for (TTableDataSet *table : {first.data(), other.data(), second.data()})
                callerOwned.emplace_back(table);
        // With an owning proxy, the second getUserTypes has already freed the first one's table;
        // otherwise both live on.
        QCOMPARE(first.isNull(), instanceOwner);
        QVERIFY(!other.isNull()); // another command's execution frees nothing
        QVERIFY(!second.isNull());
        QVERIFY(!second->IsEmpty());
    }
    // The proxy is gone here, and the tables it owned went with it.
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
        // A fresh account has no items, so the list is empty; what counts is that the call is
        // answered after reopening without a new login.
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
    // A separate client logs in here, because m_raw is shared by the tests that create accounts.
    QVERIFY(raw.connectTo(m_server.host(), m_server.port()));
    QVERIFY(account.login(raw));
    const QString expected = raw.call(QStringLiteral("piGetList"), {other.userId})
                                 .value(QStringLiteral("error"))
                                 .toString();
    // A call answered without an error would leave an empty string here, and the comparison below
    // would prove nothing.
    QVERIFY(!expected.isEmpty());

    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // Same account, same foreign user id as in the raw call, so the two texts must match word for
    // word.
    QCOMPARE(errorOf([&] { proxy.piGetList(other.userId); }), expected);
    // A refusal ends only that call: the connection serves the next one.
    QVERIFY(connection->Connected());
    QCOMPARE(proxy.EchoString(QStringLiteral("after")), QStringLiteral("after"));
}
