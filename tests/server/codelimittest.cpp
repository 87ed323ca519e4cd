/*
 * Checks the server's caps on code mails and wrong codes by calling it over the wire until it
 * refuses and reading the wait out of the refusal's text. No test waits for real time:
 * ageCodeEvents() shifts the stored events into the past, so a test runs a limit up, checks the
 * minutes, ages the events and goes on. The numbers of calls come from CodeIssuer's constants and
 * follow the server's own limits. A setup that itself sends a code has to be aged away before a
 * test can count from zero.
 */
#include "codeissuer.h"
#include "databasechange.h"
#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"

#include <QtTest>
#include <vector>

namespace {

QString errorOf(const QJsonObject &reply)
{
    return reply.value("error").toString();
}

// The minutes of a refusal by the account's code limits; -1 when the reply
// is no such refusal.
int minutesOfRefusal(const QJsonObject &reply, const QString &start)
{
    // Anchored at the end, so the wait must close the message: "...; try again in 59 minutes."
    // gives 59.
    static const QRegularExpression minutes(QStringLiteral("; try again in (\\d+) minutes\\.$"));
    const QRegularExpressionMatch match = minutes.match(errorOf(reply));
    // Both parts must match, so a refusal for some other reason gives -1, which passes none of the
    // checks on the minutes below.
    return errorOf(reply).startsWith(start) && match.hasMatch() ? match.captured(1).toInt() : -1;
}

const QString kTooManyMails = QStringLiteral("Too many codes were sent for this account");
const QString kTooManyWrong = QStringLiteral("Too many wrong codes for this account");

// Moves every counted code mail and wrong attempt this far into the past.
bool ageCodeEvents(const TestServer &server, qint64 ms)
{
    // False when no event is stored, as the statement must change at least one row; a successful
    // call thus also shows that events were recorded.
    return changeDatabase(server, "UPDATE code_events SET at_ms = at_ms - ?", {ms});
}

QString wrongCodeFor(const QString &code)
{
    // Differs from the code in all cases and keeps six digits: 000041 gives 000042, and 999999
    // wraps round to 000000.
    return QString::number((code.toInt() + 1) % 1000000).rightJustified(6, u'0');
}

int mailsIn(const TestServer &server)
{
    return int(QDir(server.outboxPath()).entryList({"*.eml"}, QDir::Files).size());
}

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

} // namespace

// The limits on codes per account: mails, and wrong attempts over all its
// codes, shared by every instance on the database. Each call comes from an
// address of its own unless it says otherwise, so that only the limits of the
// account hold it back.
class CodeLimitTest : public QObject
{
    Q_OBJECT

private slots:
    void codeMailsAreLimited_data();
    void codeMailsAreLimited();
    void wrongCodesAreLimitedOverVerificationAndReset();
    void instancesShareTheLimits();

private:
    QJsonObject callFromNewAddress(const TestServer &server, const QString &method,
                                   const QJsonArray &values);

    // Runs on over all test functions, which share one object, so a later test goes on with new
    // addresses.
    int m_addresses = 0;
};

QJsonObject CodeLimitTest::callFromNewAddress(const TestServer &server, const QString &method,
                                              const QJsonArray &values)
{
    RawClient client;
    const QString address =
        QStringLiteral("127.0.%1.%2").arg(1 + m_addresses / 200).arg(1 + m_addresses % 200);
    ++m_addresses;
    // A failed connection is handed back in the shape of an error reply, since QVERIFY cannot be
    // used in a function that returns a value; the caller's check then fails on it.
    if (!client.connectFrom(address, server.host(), server.port()))
        return {{"error", "cannot connect from " + address}};
    return client.call(method, values);
}

void CodeLimitTest::codeMailsAreLimited_data()
{
    QTest::addColumn<bool>("signUp"); // else a reset code for a verified account
    QTest::newRow("reset codes") << false;
    QTest::newRow("verification codes of a repeated sign-up") << true;
}

void CodeLimitTest::codeMailsAreLimited()
{
    QFETCH(bool, signUp);
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient owner;
    QVERIFY(owner.connectTo(server.host(), server.port()));
    const QString email = QStringLiteral("mails@example.org");
    if (signUp)
        QVERIFY(resultOf(owner.call("AccountCreateNew", TestAccount::createValues(email, "c"))));
    else
        QVERIFY(TestAccount::createVerified(owner, server, email, "c"));
    // The setup has already sent a code mail. Once a day old it counts for neither limit, and the
    // loop below can use up the full hour.
    QVERIFY(ageCodeEvents(server, kDayMs));
    const auto askForCode = [&] {
        return signUp ? callFromNewAddress(server, "AccountCreateNew",
                                           TestAccount::createValues(email, "c"))
                      : callFromNewAddress(server, "AccountResetPW_req", {email});
    };

    const int mailsBefore = mailsIn(server);
    for (int i = 0; i < CodeIssuer::kMailsPerHour; ++i) {
        const QJsonObject reply = askForCode();
        QVERIFY2(resultOf(reply), qPrintable(errorOf(reply)));
    }
    // A moment has passed since the first mail, so the wait is 60 minutes or already 59. The
    // refused request must not add a mail to the outbox.
    const int inAnHour = minutesOfRefusal(askForCode(), kTooManyMails);
    QVERIFY2(inAnHour == 59 || inAnHour == 60, qPrintable(QString::number(inAnHour)));
    QCOMPARE(mailsIn(server), mailsBefore + CodeIssuer::kMailsPerHour);

    // An hour on, three more; but no more than ten in a day.
    for (int sent = CodeIssuer::kMailsPerHour; sent < CodeIssuer::kMailsPerDay; ++sent) {
        // With three an hour and ten a day, the events are aged before mails 4, 7 and 10 (sent =
        // 3, 6, 9), each time just past the hour.
        if (sent % CodeIssuer::kMailsPerHour == 0)
            QVERIFY(ageCodeEvents(server, 61 * kMinuteMs));
        const QJsonObject reply = askForCode();
        QVERIFY2(resultOf(reply), qPrintable(errorOf(reply)));
    }
    // After this fourth shift no mail lies within the last hour, so the refusal can come from the
    // day's limit alone.
    QVERIFY(ageCodeEvents(server, 61 * kMinuteMs));
    const int inADay = minutesOfRefusal(askForCode(), kTooManyMails);
    // The oldest mails are now 4 * 61 = 244 minutes old and leave the day's window in 1440 - 244 =
    // 1196 minutes at most; more than 60 rules out the hour's limit.
    QVERIFY2(inADay > 60 && inADay <= 24 * 60 - 4 * 61, qPrintable(QString::number(inADay)));
    QCOMPARE(mailsIn(server), mailsBefore + CodeIssuer::kMailsPerDay);
    QVERIFY(server.log().contains("refused by the account's code limits"));
}

void CodeLimitTest::wrongCodesAreLimitedOverVerificationAndReset()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    RawClient owner;
    QVERIFY(owner.connectTo(server.host(), server.port()));
    const QString email = QStringLiteral("guessed@example.org");
    QVERIFY(resultOf(owner.call("AccountCreateNew", TestAccount::createValues(email, "c"))));
    const QString wrongVerification = wrongCodeFor(server.latestCodeFor(email));
    for (int i = 0; i < CodeIssuer::kAttempts; ++i) {
        const QJsonObject reply = owner.call("AccountVerify", {email, "c", wrongVerification});
        // A wrong code is answered with a false result and no error text; an error here would mean
        // that a limit struck too early.
        QVERIFY2(!resultOf(reply) && errorOf(reply).isEmpty(), qPrintable(errorOf(reply)));
    }
    QVERIFY(resultOf(callFromNewAddress(server, "AccountResetPW_req", {email})));
    const QString wrongReset = wrongCodeFor(server.latestCodeFor(email));
    // Goes on counting from kAttempts, so that the wrong codes of both kinds together reach the
    // day's limit exactly.
    for (int i = CodeIssuer::kAttempts; i < CodeIssuer::kWrongAttemptsPerDay; ++i) {
        const QJsonObject reply =
            callFromNewAddress(server, "AccountResetPW", {email, wrongReset, "new"});
        QVERIFY2(!resultOf(reply) && errorOf(reply).isEmpty(), qPrintable(errorOf(reply)));
    }

    // Even the right code of a fresh mail is refused now, for a day.
    QVERIFY(resultOf(owner.call("AccountCreateNew", TestAccount::createValues(email, "c"))));
    const QString right = server.latestCodeFor(email);
    const int minutes =
        minutesOfRefusal(owner.call("AccountVerify", {email, "c", right}), kTooManyWrong);
    QVERIFY2(minutes == 24 * 60 || minutes == 24 * 60 - 1, qPrintable(QString::number(minutes)));
    // The same code is accepted once the wrong attempts are a day old, so the refusal above did
    // not use it up.
    QVERIFY(ageCodeEvents(server, kDayMs));
    QVERIFY(resultOf(owner.call("AccountVerify", {email, "c", right})));
}

// Two instances on one database: wrong codes sent to both at once, and code
// requests taking turns between them, count against the one account.
void CodeLimitTest::instancesShareTheLimits()
{
    TestServer first;
    QVERIFY2(first.start(), qPrintable(first.log()));
    TestServer second;
    second.shareStorageWith(first);
    QVERIFY2(second.start(), qPrintable(second.log()));
    RawClient owner;
    QVERIFY(owner.connectTo(first.host(), first.port()));
    const QString email = QStringLiteral("shared@example.org");
    QVERIFY(TestAccount::createVerified(owner, first, email, "c"));
    QVERIFY(ageCodeEvents(first, kDayMs));

    // The turns go first, second, first. The refused fourth goes to second, which has sent one
    // mail itself and so must know of the other's two.
    for (int i = 0; i < CodeIssuer::kMailsPerHour; ++i)
        QVERIFY(resultOf(
            callFromNewAddress(i % 2 == 0 ? first : second, "AccountResetPW_req", {email})));
    QVERIFY(minutesOfRefusal(callFromNewAddress(second, "AccountResetPW_req", {email}),
                             kTooManyMails) > 0);

    // The last mail went out through first (i = 2), so the newest code is looked up there.
    const QString wrong = wrongCodeFor(first.latestCodeFor(email));
    // Must be larger than kWrongAttemptsPerDay, or no guess would be refused.
    constexpr int kGuesses = 16;
    std::vector<std::unique_ptr<RawClient>> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        const TestServer &server = i % 2 == 0 ? first : second;
        guessers.push_back(std::make_unique<RawClient>());
        QVERIFY(guessers.back()->connectFrom(QStringLiteral("127.0.2.%1").arg(i + 1), server.host(),
                                             server.port()));
        // All guessers are connected and prepared before the first guess is sent, so that the
        // guesses reach both servers close together.
        QVERIFY(guessers.back()->prepare("AccountResetPW"));
    }
    for (const auto &guesser : guessers)
        QVERIFY(guesser->sendCall("AccountResetPW", {email, wrong, "new"}));
    int checked = 0;
    int refused = 0;
    for (const auto &guesser : guessers) {
        // Which guesses are refused depends on timing, so the replies are sorted by kind and the
        // totals alone are compared.
        const QJsonObject reply = guesser->readFrame(30000);
        if (errorOf(reply).isEmpty() && !resultOf(reply))
            ++checked;
        else if (minutesOfRefusal(reply, kTooManyWrong) > 0)
            ++refused;
        else
            QFAIL(qPrintable(errorOf(reply)));
    }
    // An exact count: if the instances counted apart, more guesses than the day's limit could be
    // checked.
    QCOMPARE(checked, CodeIssuer::kWrongAttemptsPerDay);
    QCOMPARE(refused, kGuesses - CodeIssuer::kWrongAttemptsPerDay);
}

// Hands the test out as a plain QObject, since its class is declared in this source and not in a
// header.
std::unique_ptr<QObject> makeCodeLimitTest()
{
    return std::make_unique<CodeLimitTest>();
}

#include "codelimittest.moc"
