/*
 * Runs the account calls of a live server over a raw client connection, from sign-up to password
 * reset, and checks the replies, the mail, the sessions and the log. For each test, and for each
 * row of a data-driven one, a new server is started and the shared client connects to it with no
 * session. Most tests first make verified accounts through the calls themselves, then take the
 * mailed codes from the test server. The client keeps the token of its latest login, so the order
 * of logins decides as whom the next call speaks. Where time has to pass, the tests change the
 * stored times in the database instead of waiting.
 */
#include "databasechange.h"
#include "loginthrottle.h"
#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QtTest>

namespace {

// The reply's values are the call's parameters in order, followed by its result. AccountLogin has
// two parameters, so its table is at index 2. If that value is missing or no object, the Qt
// conversions end in an empty array. No rows alone therefore does not tell a wrong credential from
// an error, and tests that care also look for "error".
QJsonArray loginRows(const QJsonObject &reply)
{
    return valuesOf(reply).at(2).toObject().value(QStringLiteral("rows")).toArray();
}

// Moves every stored code of a purpose into the past, as if its time had run out.
bool expireCodes(const TestServer &server, const QString &purpose)
{
    // No account is named, so the codes of every account with this purpose expire together. The
    // callers pass "verify" for sign-up codes and "reset" for password reset codes.
    return changeDatabase(server, "UPDATE codes SET expires_at = 1 WHERE purpose = ?", {purpose});
}

} // namespace

class AccountLifeTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and before every row of a data-driven one, with
    // cleanup after it. The rows rely on that: they sign up the same addresses again and again,
    // and failed logins counted in one row must not hold back the next.
    void init();
    void cleanup();
    void fullAccountLife();
    // QtTest pairs a slot with the one of the same name plus _data, which fills its table. Rename
    // both together, because QFETCH finds no columns without its table.
    void createNewAnswers_data();
    void createNewAnswers();
    void signingUpAgainBeforeVerifyingReplacesCredentialAndCode();
    void verifyRefusals_data();
    void verifyRefusals();
    void wrongCodesVoidTheCode();
    void expiredCodesAreRefused_data();
    void expiredCodesAreRefused();
    void loginAnswers_data();
    void loginAnswers();
    void failedLoginsAreThrottled();
    void wrongCredentialsAtOnceAreThrottled_data();
    void wrongCredentialsAtOnceAreThrottled();
    void changePasswordRefusals_data();
    void changePasswordRefusals();
    void changePasswordRecordsTheRightCredential();
    void resetRefusals_data();
    void resetRefusals();
    void emailPasswordMailsNoSecret();
    void sessionsEndAfterADayUnused_data();
    void sessionsEndAfterADayUnused();
    void passwordChangeEndsOtherSessions();
    void usedResetCodeIsVoid();
    void callsAreLoggedWithoutValues();

private:
    // Held by pointer so that each test can have a new instance; it is null before the first init
    // and after each cleanup.
    std::unique_ptr<TestServer> m_server;
    // One client object serves all the tests, so whatever it remembers has to be reset in init.
    RawClient m_client;
};

void AccountLifeTest::init()
{
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    // Drops the token of the previous test's last login, which belongs to a server that is gone.
    // Tests of calls without a session need to start with none.
    m_client.setSession({});
    QVERIFY(m_client.connectTo(m_server->host(), m_server->port()));
}

void AccountLifeTest::cleanup()
{
    // The client closes its connection before its server goes away.
    m_client.disconnect();
    m_server.reset();
}

void AccountLifeTest::fullAccountLife()
{
    // The mixed case is deliberate. The address is verified in capitals and logged in with in
    // small letters, and the login row must still give it back spelled as it was at sign-up.
    const QString email = QStringLiteral("Life@Example.org");
    const QJsonObject created = m_client.call(QStringLiteral("AccountCreateNew"),
                                              TestAccount::createValues(email, "firstcred"));
    const QJsonArray createdValues = valuesOf(created);
    // Indices 0 to 18 are the parameters and 19 is the result, which makes 20 values. The same
    // layout puts the result of AccountVerify, with three parameters, at index 3 and that of
    // AccountChangePW, with four, at index 4.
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
    // Index 2 is the Verified column; loginAnswers checks the full order of the columns.
    QCOMPARE(loginRows(login)[0].toArray()[2].toBool(), false);
    QVERIFY(!login.contains(QStringLiteral("session")));

    // The reply leaves VCode empty, so the code can only be had from what the server mailed.
    const QString code = m_server->latestCodeFor(email.toLower());
    QCOMPARE(code.size(), 6);
    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountVerify"),
                                    {email.toUpper(), "firstcred", code}))[3]
                 .toBool(),
             true);

    login = m_client.call(QStringLiteral("AccountLogin"), {email.toLower(), "firstcred"});
    const QJsonArray row = loginRows(login).at(0).toArray();
    QCOMPARE(row, (QJsonArray{"Test", "User", true, true, email, QString(), userId}));
    // Kept until after the reset, which must end this session too.
    const QString firstSession = m_client.session();
    QVERIFY(!firstSession.isEmpty());

    QCOMPARE(valuesOf(m_client.call(QStringLiteral("AccountChangePW"),
                                    {userId, email, "firstcred", "secondcred"}))[4]
                 .toBool(),
             true);
    // Besides showing that the old credential is void, this failed login causes the "AccountLogin
    // with a wrong credential" event that the log check at the end looks for.
    QCOMPARE(loginRows(m_client.call(QStringLiteral("AccountLogin"), {email, "firstcred"})).size(),
             0);
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, but not at those inside parentheses.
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
        // Puts the old tokens back one at a time. The first session made the password change
        // itself, and such a session outlives the change (see passwordChangeEndsOtherSessions), so
        // it is the reset that has to end it.
        m_client.setSession(token);
        const QJsonObject list = m_client.call(QStringLiteral("piGetList"), {userId});
        QVERIFY2(list.contains(QStringLiteral("error")), qPrintable(token));
    }
    // The client still holds the last of the ended tokens here, so it needs a new login before the
    // list call can succeed.
    QVERIFY((TestAccount{email, "thirdcred", userId}.login(m_client)));
    QVERIFY(!m_client.call(QStringLiteral("piGetList"), {userId}).contains("error"));
    // Texts that would not turn up in a log by chance, so that finding one there means an entry's
    // content was written to it.
    const QStringList entryTexts{"SecretTitle", "secret-login", "GSGAGCGAGAGAGAGK",
                                 "secret.example", "secret note"};
    QVERIFY(valuesOf(m_client.call("piCreateNew",
                                   {0, userId, 101, entryTexts[0], entryTexts[1], entryTexts[2],
                                    entryTexts[3], entryTexts[4], "2024-01-01T10:00:00.000", true}))
                .at(10)
                .toBool());

    // The security events name the user and the address...
    const QString log = m_server->log();
    // Each of these events was caused by one step above: the login with the old credential, the
    // password change, the request for a reset code and the reset.
    for (const QString &event : {QStringLiteral("AccountLogin with a wrong credential"),
                                 QStringLiteral("password changed; other sessions ended"),
                                 QStringLiteral("password reset code requested"),
                                 QStringLiteral("password reset; all sessions ended")})
        QVERIFY2(
            log.contains(
                QStringLiteral("security: %1 (user %2, from 127.0.0.1)").arg(event).arg(userId)),
            qPrintable(event));
    // ...and no line holds a secret of the whole life.
    for (const QString &secret :
         QStringList{"firstcred", "secondcred", "thirdcred", code, resetCode, firstSession,
                     secondSession, m_client.session()} +
             entryTexts)
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

void AccountLifeTest::createNewAnswers_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("credential");
    // The three answers are independent: a taken address gives result true although nothing was
    // created, while a malformed request gives false for all three.
    QTest::addColumn<bool>("created");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("result");

    // "taken@example.org" exists and is verified before each row.
    QTest::newRow("new address") << "new@example.org"
                                 << "cred" << true << false << true;
    QTest::newRow("taken address") << "taken@example.org"
                                   << "cred" << false << true << true;
    // Sent with another credential, to show that the address alone decides whether the account
    // exists.
    QTest::newRow("taken, other letter case") << "TAKEN@Example.ORG"
                                              << "other" << false << true << true;
    QTest::newRow("no @") << "example.org"
                          << "cred" << false << false << false;
    QTest::newRow("two addresses") << "a@b.org, c@d.org"
                                   << "cred" << false << false << false;
    // A line break copied into a mail header would begin a header of its own, here a Bcc, so the
    // whole address has to be refused.
    QTest::newRow("header injection") << "a@b.org\r\nBcc: c@d.org"
                                      << "cred" << false << false << false;
    QTest::newRow("empty credential") << "new@example.org"
                                      << "" << false << false << false;
}

void AccountLifeTest::createNewAnswers()
{
    QFETCH(QString, email);
    QFETCH(QString, credential);
    QFETCH(bool, created);
    QFETCH(bool, existing);
    QFETCH(bool, result);
    QVERIFY(TestAccount::createVerified(m_client, *m_server, "taken@example.org", "cred"));

    // Making the taken account has already put mail into the outbox, so the test compares listings
    // instead of expecting an empty folder.
    const QStringList mailsBefore = QDir(m_server->outboxPath()).entryList({"*.eml"});
    QJsonArray sent = TestAccount::createValues(email, credential);
    // Marker values that a client has no business choosing. The reply shows what became of them:
    // UserID is replaced only when an account is created, and VCode comes back empty in every row.
    sent[17] = 77;      // UserID
    sent[18] = "12345"; // VCode
    const QJsonArray values = valuesOf(m_client.call(QStringLiteral("AccountCreateNew"), sent));
    QCOMPARE(values.size(), 20);
    QCOMPARE(values[15].toBool(), created);
    QCOMPARE(values[16].toBool(), existing);
    QCOMPARE(values[18].toString(), QString());
    QCOMPARE(values[19].toBool(), result);
    // For a taken address the 77 comes back unchanged, so the reply does not give away the id of
    // the existing account.
    if (created)
        QVERIFY(values[17].toInt() != 77 && values[17].toInt() > 0);
    else
        QCOMPARE(values[17].toInt(), 77);
    // Mail goes out exactly when an account was created. The taken address is the telling row: its
    // result is true, yet the outbox must stay as it was.
    QCOMPARE(QDir(m_server->outboxPath()).entryList({"*.eml"}) != mailsBefore, created);
}

// The account is not verified in between, so the second sign-up takes over: its credential, code
// and first name all replace the earlier ones.
void AccountLifeTest::signingUpAgainBeforeVerifyingReplacesCredentialAndCode()
{
    const QString email = QStringLiteral("again@example.org");
    QVERIFY(resultOf(m_client.call("AccountCreateNew", TestAccount::createValues(email, "one"))));
    const QString firstCode = m_server->latestCodeFor(email);
    QJsonArray again = TestAccount::createValues(email, "two", "Second");
    const QJsonArray values = valuesOf(m_client.call("AccountCreateNew", again));
    QCOMPARE(values[16].toBool(), true); // ExistingUser
    QCOMPARE(values[19].toBool(), true);
    const QString secondCode = m_server->latestCodeFor(email);
    QVERIFY(!secondCode.isEmpty());
    // If both codes are equal, this call would rightly succeed and verify the account, so the
    // check is left out in that case.
    if (firstCode != secondCode) // one in a million they coincide
        QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "two", firstCode})), false);
    // The two refusals pair a stale half with a current one: old code with new credential, then
    // old credential with new code. They must come before the successful call, which verifies the
    // account, and they stay below the five wrong tries that void a code.
    QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "one", secondCode})), false);
    QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "two", secondCode})), true);
    // Index 0 is FirstName, which the second sign-up gave as "Second".
    QCOMPARE(loginRows(m_client.call("AccountLogin", {email, "two"}))[0].toArray()[0].toString(),
             QStringLiteral("Second"));
}

void AccountLifeTest::verifyRefusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("credential");
    QTest::addColumn<QString>("codeSuffix"); // appended to the right code
    QTest::addColumn<bool>("result");

    QTest::newRow("all right") << "v@example.org"
                               << "cred"
                               << "" << true;
    QTest::newRow("address in capitals") << "V@EXAMPLE.ORG"
                                         << "cred"
                                         << "" << true;
    QTest::newRow("wrong credential") << "v@example.org"
                                      << "crex"
                                      << "" << false;
    QTest::newRow("unknown address") << "w@example.org"
                                     << "cred"
                                     << "" << false;
    // The code has to match exactly; a trailing blank is not trimmed away.
    QTest::newRow("code with a blank") << "v@example.org"
                                       << "cred"
                                       << " " << false;
    QTest::newRow("wrong code") << "v@example.org"
                                << "cred"
                                << "x" << false;
}

void AccountLifeTest::verifyRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, credential);
    QFETCH(QString, codeSuffix);
    QFETCH(bool, result);
    QVERIFY(resultOf(
        m_client.call("AccountCreateNew", TestAccount::createValues("v@example.org", "cred"))));
    QString code = m_server->latestCodeFor("v@example.org") + codeSuffix;
    // "x" is only a mark for this row and is not sent. left(6) cuts it off again and the number is
    // raised by one: "123456x" becomes "123457", and 999999 wraps round to "000000". The code sent
    // is thus well formed but always wrong.
    if (codeSuffix == "x")
        code = QString::number((code.left(6).toInt() + 1) % 1000000).rightJustified(6, '0');
    QCOMPARE(resultOf(m_client.call("AccountVerify", {email, credential, code})), result);
    // Logs in with the right address and credential whatever the row sent to AccountVerify. An
    // account that is not verified still gets its row, so index 0 exists, and its flags show
    // whether a refused call changed anything.
    const QJsonArray row =
        loginRows(m_client.call("AccountLogin", {"v@example.org", "cred"}))[0].toArray();
    QCOMPARE(row[2].toBool(), result); // Verified
    QCOMPARE(row[3].toBool(), result); // Active
}

void AccountLifeTest::wrongCodesVoidTheCode()
{
    const QString email = QStringLiteral("tries@example.org");
    QVERIFY(resultOf(m_client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))));
    const QString code = m_server->latestCodeFor(email);
    // The padding keeps six digits: "000041" gives 42, which is sent as "000042". The modulo keeps
    // 999999 from growing to seven digits.
    const QString wrong = QString::number((code.toInt() + 1) % 1000000).rightJustified(6, '0');
    for (int i = 0; i < 5; ++i)
        QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "cred", wrong})), false);
    // Right code, right credential, and still refused: the five failures have used the code up.
    // Without such a limit all the codes could be tried one after the other.
    QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "cred", code})), false);

    // Signing up again mails a new code that works.
    QVERIFY(resultOf(m_client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))));
    QCOMPARE(
        resultOf(m_client.call("AccountVerify", {email, "cred", m_server->latestCodeFor(email)})),
        true);
}

void AccountLifeTest::expiredCodesAreRefused_data()
{
    // Chooses between the two kinds of code, which are stored under different purposes and
    // redeemed by different calls.
    QTest::addColumn<bool>("reset");
    QTest::newRow("verification code") << false;
    QTest::newRow("reset code") << true;
}

void AccountLifeTest::expiredCodesAreRefused()
{
    QFETCH(bool, reset);
    const QString email = QStringLiteral("late@example.org");
    if (reset) {
        QVERIFY(TestAccount::createVerified(m_client, *m_server, email, "cred"));
        QVERIFY(resultOf(m_client.call("AccountResetPW_req", {email})));
    } else {
        QVERIFY(
            resultOf(m_client.call("AccountCreateNew", TestAccount::createValues(email, "cred"))));
    }
    // Read before the expiry is changed, so the code sent below is the right one and only its age
    // can be the reason for the refusal.
    const QString code = m_server->latestCodeFor(email);
    QVERIFY(expireCodes(*m_server, reset ? "reset" : "verify"));
    if (reset)
        QCOMPARE(resultOf(m_client.call("AccountResetPW", {email, code, "newcred"})), false);
    else
        QCOMPARE(resultOf(m_client.call("AccountVerify", {email, "cred", code})), false);
}

void AccountLifeTest::loginAnswers_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("credential");
    // A row means that the credential was right, a session that the account may also be used. They
    // differ only for the account that is not verified.
    QTest::addColumn<bool>("row");
    QTest::addColumn<bool>("session");

    // "in@example.org" is verified; "new@example.org" is not.
    QTest::newRow("verified") << "in@example.org"
                              << "cred" << true << true;
    QTest::newRow("address in other case") << "In@Example.Org"
                                           << "cred" << true << true;
    QTest::newRow("not verified") << "new@example.org"
                                  << "cred" << true << false;
    // The right credential without its last letter: a matching beginning is not enough.
    QTest::newRow("wrong credential") << "in@example.org"
                                      << "cre" << false << false;
    QTest::newRow("credential in other case") << "in@example.org"
                                              << "CRED" << false << false;
    QTest::newRow("empty credential") << "in@example.org"
                                      << "" << false << false;
    QTest::newRow("unknown address") << "out@example.org"
                                     << "cred" << false << false;
}

void AccountLifeTest::loginAnswers()
{
    QFETCH(QString, email);
    QFETCH(QString, credential);
    QFETCH(bool, row);
    QFETCH(bool, session);
    QVERIFY(TestAccount::createVerified(m_client, *m_server, "in@example.org", "cred"));
    QVERIFY(resultOf(
        m_client.call("AccountCreateNew", TestAccount::createValues("new@example.org", "cred"))));

    const QJsonObject reply = m_client.call("AccountLogin", {email, credential});
    const QJsonObject table = valuesOf(reply)[2].toObject();
    QStringList columns;
    for (const QJsonValue &column : table.value("columns").toArray())
        columns << column.toObject().value("name").toString();
    // Checked in every row, the refused ones included: a failed login still answers with the full
    // set of columns and just no rows, so a client can read the table the same way in either case.
    QCOMPARE(columns, (QStringList{"FirstName", "LastName", "Verified", "Active", "LoginEmail",
                                   "Phone", "UserID"}));
    QCOMPARE(table.value("rows").toArray().size(), row ? 1 : 0);
    QCOMPARE(reply.contains("session"), session);
}

void AccountLifeTest::failedLoginsAreThrottled()
{
    const auto owner = TestAccount::createVerified(m_client, *m_server, "t@example.org", "cred");
    const auto other = TestAccount::createVerified(m_client, *m_server, "o@example.org", "cred");
    QVERIFY(owner && other);
    static const QRegularExpression wait("try again in (\\d+) seconds");
    // Both are loopback addresses, which Linux accepts without set-up. The second guesser gets its
    // full share of free failures on the same account although the first is already held back, so
    // the count belongs to address and account together.
    for (const char *address : {"127.0.0.2", "127.0.0.3"}) {
        RawClient guesser;
        QVERIFY(guesser.connectFrom(address, m_server->host(), m_server->port()));
        for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
            const QJsonObject reply = guesser.call("AccountLogin", {owner->email, "wrong"});
            // No rows and no error means the credential was checked and found wrong. An error at
            // this point would mean the throttle set in too early.
            QVERIFY2(loginRows(reply).isEmpty() && !reply.contains("error"), address);
        }
        // The guesser is held back, even with the right credential...
        const QJsonObject held = guesser.call("AccountLogin", {owner->email, "cred"});
        const QRegularExpressionMatch match = wait.match(held.value("error").toString());
        QVERIFY2(match.hasMatch(), qPrintable(held.value("error").toString()));
        // The first hold lasts 30 seconds. The text gives what is left of it, so 30 down to 21
        // passes, which leaves a slow machine some ten seconds between the last failure and this
        // call.
        QVERIFY(match.captured(1).toInt() > 20 && match.captured(1).toInt() <= 30);
        QVERIFY(guesser.session().isEmpty());
        // ...on that account only.
        QVERIFY(other->login(guesser));
    }
    // The owner, from an address without failures, gets in.
    QVERIFY(owner->login(m_client));
}

void AccountLifeTest::wrongCredentialsAtOnceAreThrottled_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("8 connections") << 8;
    QTest::newRow("32 connections") << 32;
}

// Wrong credentials sent at the same moment from one address, each on its own
// connection, with the real hashing: exactly the free failures are checked.
void AccountLifeTest::wrongCredentialsAtOnceAreThrottled()
{
    QFETCH(int, connections);
    TestServer server;
    // The test runs a server of its own because the hashing is chosen before the start and
    // m_server is already running. A slow hash keeps many checks under way at once, which is when
    // a count taken only after each check would let too many through.
    server.useProductionHashing();
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient owner;
    QVERIFY(owner.connectTo(server.host(), server.port()));
    QVERIFY(TestAccount::createVerified(owner, server, "once@example.org", "cred"));
    std::vector<std::unique_ptr<RawClient>> guessers;
    for (int i = 0; i < connections; ++i) {
        guessers.push_back(std::make_unique<RawClient>());
        QVERIFY(guessers.back()->connectFrom("127.0.0.2", server.host(), server.port()));
        // Everything that needs a reply of its own is done for each connection beforehand, so the
        // loop below only has to send and the calls arrive close together.
        QVERIFY(guessers.back()->prepare("AccountLogin"));
    }
    // Sends all the calls before reading a single reply. Reading inside this loop would make the
    // logins run one after another and test nothing about calls at once.
    for (const auto &guesser : guessers)
        QVERIFY(guesser->sendCall("AccountLogin", {"once@example.org", "wrong"}));
    int checked = 0;
    for (const auto &guesser : guessers) {
        // The long limit allows for the hashing of the checks that run before this one. The order
        // of the replies does not matter, since each comes on its own connection.
        const QJsonObject reply = guesser->readFrame(60000);
        // A broken connection or a timeout must not be counted as a refusal by the throttle, so it
        // is ruled out before the error text is read.
        QVERIFY2(!guesser->transportFailed(), qPrintable(reply.value("error").toString()));
        if (reply.contains("error"))
            QVERIFY2(reply.value("error").toString().startsWith(
                         "Too many failed logins for this account or address; try again in "),
                     qPrintable(reply.value("error").toString()));
        else
            ++checked;
    }
    // With 32 connections, kFreeFailures replies come without an error and all the others carry
    // the throttle's text. Fewer would mean that calls were refused too early, more that some
    // slipped past the count.
    QCOMPARE(checked, LoginThrottle::kFreeFailures);
    // The log confirms it from the server's side: a held-back call is not reported as a wrong
    // credential.
    QCOMPARE(server.log().count("AccountLogin with a wrong credential"),
             LoginThrottle::kFreeFailures);
}

void AccountLifeTest::changePasswordRefusals_data()
{
    QTest::addColumn<QString>("session"); // "own", "other" or "none"
    // False sends the other user's id along with the caller's own session.
    QTest::addColumn<bool>("ownUserId");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("error"); // expected error text part, or empty
    // Tells the two kinds of refusal apart: a wrong credential or address is an ordinary answer of
    // false, while a missing or foreign session is an error and leaves no result to compare.
    QTest::addColumn<bool>("result");

    QTest::newRow("all right") << "own" << true << "me@example.org"
                               << "cred"
                               << "" << true;
    QTest::newRow("address in capitals") << "own" << true << "ME@EXAMPLE.ORG"
                                         << "cred"
                                         << "" << true;
    QTest::newRow("wrong current credential") << "own" << true << "me@example.org"
                                              << "nope"
                                              << "" << false;
    QTest::newRow("other address") << "own" << true << "you@example.org"
                                   << "cred"
                                   << "" << false;
    QTest::newRow("no session") << "none" << true << "me@example.org"
                                << "cred"
                                << "not logged in" << false;
    QTest::newRow("session of another user") << "other" << true << "me@example.org"
                                             << "cred"
                                             << "another user" << false;
    QTest::newRow("UserID of another user") << "own" << false << "me@example.org"
                                            << "cred"
                                            << "another user" << false;
}

void AccountLifeTest::changePasswordRefusals()
{
    QFETCH(QString, session);
    QFETCH(bool, ownUserId);
    QFETCH(QString, email);
    QFETCH(QString, current);
    QFETCH(QString, error);
    QFETCH(bool, result);
    const auto me = TestAccount::createVerified(m_client, *m_server, "me@example.org", "cred");
    const auto you = TestAccount::createVerified(m_client, *m_server, "you@example.org", "cred");
    QVERIFY(me && you);
    // The order matters: the other user logs in first and the token is put aside, so the client
    // ends up with the session of "me", which is what the "own" rows use.
    QVERIFY(you->login(m_client));
    const QString yourSession = m_client.session();
    QVERIFY(me->login(m_client));
    if (session == "none")
        m_client.setSession({});
    else if (session == "other")
        m_client.setSession(yourSession);

    const QJsonObject reply = m_client.call(
        "AccountChangePW", {ownUserId ? me->userId : you->userId, email, current, "newcred"});
    // Every string contains the empty one, so this line says nothing for rows that expect no
    // error; the next line is what catches an unexpected one.
    QCOMPARE(reply.value("error").toString().contains(error), true);
    QCOMPARE(reply.contains("error"), !error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(resultOf(reply), result);
    // Only a change that succeeded changes the credential, of me only.
    RawClient fresh;
    QVERIFY(fresh.connectTo(m_server->host(), m_server->port()));
    // Logs in on a connection without a session, so only the stored credential decides. It must be
    // the new one exactly when the change was reported as done.
    QCOMPARE((TestAccount{me->email, "newcred", me->userId}.login(fresh)), result);
    // The other user's credential must be untouched in every row, above all in those that sent
    // that user's address or id.
    QVERIFY(you->login(fresh));
}

// A password change checks the credential as a login does: the right one
// clears the address's failures on the account.
void AccountLifeTest::changePasswordRecordsTheRightCredential()
{
    const auto me = TestAccount::createVerified(m_client, *m_server, "me@example.org", "cred");
    QVERIFY(me && me->login(m_client));
    // Connects from the same address as m_client but without its session. The failures made here
    // and the password change therefore fall on the same pair of account and address.
    RawClient typo;
    QVERIFY(typo.connectTo(m_server->host(), m_server->port()));
    const auto failAlmostEnough = [&] {
        // Starts at 1 and so makes one failure fewer than the free ones: with a limit of 5 it
        // would be 4. A failed QVERIFY in here leaves only the lambda; the test is marked as
        // failed but runs on.
        for (int i = 1; i < LoginThrottle::kFreeFailures; ++i)
            QVERIFY(loginRows(typo.call("AccountLogin", {me->email, "typo"})).isEmpty());
    };
    failAlmostEnough();
    QVERIFY(resultOf(m_client.call("AccountChangePW", {me->userId, me->email, "cred", "newcred"})));
    failAlmostEnough();
    // Two rounds have failed by now. With a limit of 5 that is 4 and 4; had the password change
    // not cleared the first 4, the count would have passed 5 in the second round and this right
    // credential would be refused.
    const QJsonObject login = typo.call("AccountLogin", {me->email, "newcred"});
    QVERIFY2(!login.contains("error"), qPrintable(login.value("error").toString()));
    QCOMPARE(loginRows(login).size(), 1);
}

void AccountLifeTest::resetRefusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("rightCode");
    QTest::addColumn<QString>("newCredential");
    QTest::addColumn<bool>("result");

    QTest::newRow("all right") << "r@example.org" << true << "newcred" << true;
    QTest::newRow("address in capitals") << "R@EXAMPLE.ORG" << true << "newcred" << true;
    QTest::newRow("wrong code") << "r@example.org" << false << "newcred" << false;
    QTest::newRow("empty new credential") << "r@example.org" << true << "" << false;
    // Sends the code mailed to one account with the address of another, so a code must be good for
    // its own account only.
    QTest::newRow("other address") << "s@example.org" << true << "newcred" << false;
}

void AccountLifeTest::resetRefusals()
{
    QFETCH(QString, email);
    QFETCH(bool, rightCode);
    QFETCH(QString, newCredential);
    QFETCH(bool, result);
    const auto account = TestAccount::createVerified(m_client, *m_server, "r@example.org", "cred");
    QVERIFY(account);
    // This account has to exist, or the "other address" row would be refused just because the
    // address is unknown.
    QVERIFY(TestAccount::createVerified(m_client, *m_server, "s@example.org", "cred"));
    QCOMPARE(resultOf(m_client.call("AccountResetPW_req", {"unknown@example.org"})), false);
    QVERIFY(resultOf(m_client.call("AccountResetPW_req", {account->email})));
    QString code = m_server->latestCodeFor(account->email);
    if (!rightCode)
        code = QString::number((code.toInt() + 1) % 1000000).rightJustified(6, '0');

    QCOMPARE(resultOf(m_client.call("AccountResetPW", {email, code, newCredential})), result);
    // Together with the next line this shows that exactly one of the two credentials works
    // afterwards: the new one if the reset succeeded, the old one if it was refused. No refusal
    // may leave the account locked or half changed.
    QCOMPARE((TestAccount{account->email, "newcred", account->userId}.login(m_client)), result);
    QCOMPARE(account->login(m_client), !result);
}

void AccountLifeTest::emailPasswordMailsNoSecret()
{
    const auto account =
        TestAccount::createVerified(m_client, *m_server, "forgot@example.org", "sesame");
    QVERIFY(account);
    QCOMPARE(resultOf(m_client.call("AccountEmailPW", {"nobody@example.org"})), false);
    const QStringList before = QDir(m_server->outboxPath()).entryList({"*.eml"});
    QCOMPARE(resultOf(m_client.call("AccountEmailPW", {"FORGOT@example.org"})), true);
    QStringList after = QDir(m_server->outboxPath()).entryList({"*.eml"});
    // Taking away the earlier names leaves just the mail caused by this call; the outbox already
    // holds the one with the verification code.
    for (const QString &name : before)
        after.removeAll(name);
    QCOMPARE(after.size(), 1);
    QFile mail(QDir(m_server->outboxPath()).filePath(after.first()));
    QVERIFY(mail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(mail.readAll());
    // The request was made in capitals, but the mail goes to the address as it was signed up.
    QVERIFY(text.contains("To: forgot@example.org"));
    QVERIFY(!text.contains("sesame"));
    // Looks for six digits standing alone, the form of the codes: "042137" would match, while a
    // longer run such as "20240101" does not, so dates written without separators do no harm.
    QVERIFY(!text.contains(QRegularExpression("\\b\\d{6}\\b"))); // no code either
}

void AccountLifeTest::callsAreLoggedWithoutValues()
{
    // Passes a credential and a code through two calls, so the log has had the chance to show
    // both.
    QVERIFY(TestAccount::createVerified(m_client, *m_server, "log@example.org", "opensesame"));
    const QString log = m_server->log();
    QVERIFY(log.contains("call TServerMethodsKD.AccountCreateNew from 127.0.0.1"));
    QVERIFY(log.contains("call TServerMethodsKD.AccountVerify from 127.0.0.1"));
    QVERIFY(!log.contains("opensesame"));
    QVERIFY(!log.contains(m_server->latestCodeFor("log@example.org")));
}

void AccountLifeTest::sessionsEndAfterADayUnused_data()
{
    QTest::addColumn<int>("unusedSeconds");
    QTest::addColumn<bool>("alive");
    // Whether a list was called before, so that the check reuses its statement.
    QTest::addColumn<bool>("listedBefore");
    for (const bool listed : {false, true}) {
        const char *before = listed ? ", listed before" : "";
        // The rows close in on the limit of one day, 86400 seconds: 82800 is still alive, 86460 is
        // not. The margins keep the time the test itself takes from changing the outcome.
        QTest::addRow("23 hours%s", before) << 23 * 3600 << true << listed;
        QTest::addRow("a day and a minute%s", before) << 24 * 3600 + 60 << false << listed;
        QTest::addRow("a week%s", before) << 7 * 24 * 3600 << false << listed;
    }
}

void AccountLifeTest::sessionsEndAfterADayUnused()
{
    QFETCH(int, unusedSeconds);
    QFETCH(bool, alive);
    QFETCH(bool, listedBefore);
    const auto account = TestAccount::createVerified(m_client, *m_server, "d@example.org", "cred");
    QVERIFY(account && account->login(m_client));
    // The earlier call has to succeed, so that the later one meets a session already found valid
    // once and must notice that its stored time has changed since.
    if (listedBefore)
        QVERIFY(m_client.call("piGetList", {account->userId}).contains("values"));
    // Takes the seconds off the stored time instead of setting a fixed one. The login or list call
    // has only just used the session, so it now looks unused for almost exactly that long.
    QVERIFY(changeDatabase(*m_server,
                           "UPDATE sessions SET last_used = last_used - ? WHERE user_id = ?",
                           {unusedSeconds, account->userId}));
    const QJsonObject reply = m_client.call("piGetList", {account->userId});
    // An ended session is reported like a missing one, with an error and no values; the two checks
    // together rule out a reply that has both or neither.
    QCOMPARE(reply.value("error").toString().contains("not logged in"), !alive);
    QCOMPARE(reply.contains("values"), alive);
}

void AccountLifeTest::passwordChangeEndsOtherSessions()
{
    const auto account = TestAccount::createVerified(m_client, *m_server, "p@example.org", "cred");
    QVERIFY(account && account->login(m_client));
    // A second login to the same account gives it two sessions at once, each held by its own
    // client.
    RawClient elsewhere;
    QVERIFY(elsewhere.connectTo(m_server->host(), m_server->port()));
    QVERIFY(account->login(elsewhere));

    QVERIFY(resultOf(
        m_client.call("AccountChangePW", {account->userId, account->email, "cred", "newcred"})));
    // The session that changed it goes on; every other one has ended.
    QVERIFY(m_client.call("piGetList", {account->userId}).contains("values"));
    QVERIFY(elsewhere.call("piGetList", {account->userId})
                .value("error")
                .toString()
                .contains("not logged in"));
}

void AccountLifeTest::usedResetCodeIsVoid()
{
    const QString email = QStringLiteral("once@example.org");
    QVERIFY(TestAccount::createVerified(m_client, *m_server, email, "cred"));
    QVERIFY(resultOf(m_client.call("AccountResetPW_req", {email})));
    const QString code = m_server->latestCodeFor(email);
    QVERIFY(resultOf(m_client.call("AccountResetPW", {email, code, "second"})));
    // The same code that has just worked is refused the second time, though its lifetime has not
    // run out.
    QCOMPARE(resultOf(m_client.call("AccountResetPW", {email, code, "third"})), false);
    RawClient fresh;
    QVERIFY(fresh.connectTo(m_server->host(), m_server->port()));
    // "second" still works, so the refused call did not store "third" either. The account's id was
    // not kept above, and 0 fills its place.
    QVERIFY((TestAccount{email, "second", 0}.login(fresh)));
}

// The class is defined in this source alone, so other code gets it as a plain QObject, which is
// all that QTest::qExec needs. Because Q_OBJECT stands in a .cpp, the moc output has to be
// included after the class.
std::unique_ptr<QObject> makeAccountLifeTest()
{
    return std::make_unique<AccountLifeTest>();
}

#include "accountlifetest.moc"
