/*
 * Tests the database module TdmDatabase against a running test server, with a second plain client
 * as the independent source of truth. The settings are moved to a temporary directory and the
 * server is started once; before each test the settings file is rewritten with that server's
 * address, which a fresh module takes on its first connection and then keeps. Accounts are created
 * over the plain client, so their setup does not depend on the module under test. Results are
 * judged by the module's user record, its list of child objects, the server's log and the frames
 * on the wire.
 */
#include "dm_database.h"
#include "errorof.h"
#include "fieldlimits.h"
#include "frametap.h"
#include "itemrow.h"
#include "rawclient.h"
#include "reservedport.h"
#include "sessionended.h"
#include "tclientdataset.h"
#include "tdatasetprovider.h"
#include "tdbxerror.h"
#include "testaccount.h"
#include "testserver.h"
#include "tsqlconnection.h"
#include "tsqlservermethod.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// Shared by the accounts made here. What reaches the server is the credential EncodeLoginPassword
// derives from it and the e-mail, so a credential belongs to one address.
const QString kPassword = QStringLiteral("Correct Horse 1");

// Call this before the module's first initDSSConnection: a module that has taken an address
// ignores later changes. The port is text so that a test can also store one that is not a number.
void pointSettingsAt(const QString &host, const QString &port)
{
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerIP), host);
    WriteConfigString(section, QString::fromLatin1(Settings::kKeyServerPort), port);
}

// A record whose every field differs from an empty one and from the test accounts.
TUserLogin strangerRecord()
{
    // The values are positional and must follow the field order of TUserLogin; swapping two
    // strings would still compile.
    return {4242,
            true,
            true,
            true,
            QStringLiteral("Old"),
            QStringLiteral("Stranger"),
            QStringLiteral("old@example.com"),
            QStringLiteral("0100"),
            QStringLiteral("07700 900999")};
}

// Lists the module's direct children, so a temporary that a method parents to the module and
// leaves behind shows up as an extra entry, even an unnamed one.
QStringList componentNames(const TdmDatabase &dm)
{
    QStringList names;
    for (const QObject *child : dm.children())
        names.append(child->objectName());
    // Qt keeps children in order of creation; sorting makes the comparison independent of it.
    names.sort();
    return names;
}

// Keep these in ascending order, because they are compared with a sorted list.
const QStringList kComponents = {QStringLiteral("cdsPL"), QStringLiteral("dspPL"),
                                 QStringLiteral("sqlCon"), QStringLiteral("ssmPL")};

} // namespace

// One object serves the whole run, so the server, the plain client and the e-mail counter are
// shared, while each test builds its own TdmDatabase and with it a fresh connection state.
class TestData : public QObject
{
    Q_OBJECT

private:
    TestAccount createAccount(const char *tag, bool verified);
    // Pass the log size taken just before the action under test; calls logged by earlier tests or
    // by the account setup are then left out.
    QString logSince(qsizetype from) const { return m_server.log().mid(from); }

    TestServer m_server;
    RawClient m_raw;
    ReservedPort m_closedPort; // nothing listens here for the whole run
    QTemporaryDir m_settingsDir;
    int m_nextEmail = 1;

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and again before each data row.
    void init();
    void cleanupTestCase();

    void freshModule();
    void loginAccepted_data();
    void loginAccepted();
    void loginRefusedClearsRecord();
    void refusedLoginEndsEarlierSession();
    void noCredentialNoCall_data();
    void noCredentialNoCall();
    void unverifiedAccountLogsIn();
    void twoLoginsInARow();
    void loginErrorPassesWithTemporariesFreed();
    void logoutKeepsMobile();
    void firstCallWritesDefaultAddress();
    void initDSSConnectionNeverThrows_data();
    void initDSSConnectionNeverThrows();
    void serverDownThenUp();
    void itemListChain();
    void sessionEndedKnownByCodeOrText_data();
    void sessionEndedKnownByCodeOrText();
};

// Returns the account with its credential and user id, ready for a login. Failures end the run
// through qFatal, because QVERIFY leaves with a bare return, which a function that returns a value
// cannot use.
TestAccount TestData::createAccount(const char *tag, bool verified)
{
    const QString email =
        QStringLiteral("%1.%2@example.com").arg(QLatin1StringView(tag)).arg(m_nextEmail++);
    const QString credential = EncodeLoginPassword(email, kPassword);
    if (verified) {
        const auto account = TestAccount::createVerified(m_raw, m_server, email, credential);
        if (!account)
            qFatal("could not create a verified test account");
        return *account;
    }
    // The unverified case stops after creation and does not go on to confirm the account.
    const QJsonObject created = m_raw.call(QStringLiteral("AccountCreateNew"),
                                           TestAccount::createValues(email, credential));
    const QJsonArray values = created.value(QStringLiteral("values")).toArray();
    // Element 15 is the success flag and 17 the new user id. An error reply without values gives
    // an empty array, whose element 15 reads as false, so that case ends here too.
    if (!values.at(15).toBool())
        qFatal("could not create an unverified test account");
    return {email, credential, values.at(17).toInt()};
}

void TestData::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Must come before the first write of a setting, or the tests would change the user's own
    // file. A failed check in this function makes Qt Test skip the tests.
    SetSettingsDirectoryForTesting(m_settingsDir.path());
    QVERIFY(m_server.start());
    QVERIFY(m_raw.connectTo(m_server.host(), m_server.port()));
}

void TestData::init()
{
    // Removing the file first drops whatever the previous test stored, such as an unreachable
    // host, before the two keys are written anew.
    QFile::remove(SettingsFilePath());
    pointSettingsAt(m_server.host(), QString::number(m_server.port()));
}

void TestData::cleanupTestCase()
{
    SetSettingsDirectoryForTesting(QString());
}

// Construction alone must neither connect nor take an address: init has already stored the
// server's port, yet the connection still holds the built-in one. The rest checks the chain cdsPL,
// dspPL, ssmPL, sqlCon, whose first link goes by name and the others by pointer.
void TestData::freshModule()
{
    const TdmDatabase dm;
    QCOMPARE(componentNames(dm), kComponents);
    QCOMPARE(dm.ud, TUserLogin());
    QVERIFY(!dm.dbConnectionSet);
    QVERIFY(!dm.sqlCon->Connected());
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("Port")), QStringLiteral("45050"));
    QCOMPARE(dm.ssmPL->SQLConnection(), dm.sqlCon);
    QCOMPARE(dm.ssmPL->ServerMethodName(), QStringLiteral("TServerMethodsKD.piGetList"));
    QCOMPARE(dm.dspPL->DataSet(), dm.ssmPL);
    QCOMPARE(dm.cdsPL->ProviderName(), QStringLiteral("dspPL"));
    QVERIFY(!dm.cdsPL->Active());
}

void TestData::loginAccepted_data()
{
    QTest::addColumn<bool>("capitals");
    QTest::newRow("e-mail as created") << false;
    QTest::newRow("e-mail in capitals") << true;
}

// Sends the login through a tap placed between module and server, so that both the resulting
// record and the exact values on the wire can be checked.
void TestData::loginAccepted()
{
    QFETCH(bool, capitals);
    const TestAccount account = createAccount("accepted", true);
    const QString typed = capitals ? account.email.toUpper() : account.email;
    // The tap must exist before the settings are written, since its port is the one the module has
    // to connect to.
    FrameTap tap(m_server.host(), m_server.port());
    pointSettingsAt(QStringLiteral("127.0.0.1"), QString::number(tap.port()));
    const qsizetype logStart = m_server.log().size();

    TdmDatabase dm;
    QVERIFY(dm.LoginSuccessful(typed, kPassword));

    // The e-mail is expected as it was created, so in the capitals row it must come from the
    // server and not from what was typed.
    const TUserLogin expected{
        account.userId,         true,          true,      true,     QStringLiteral("Test"),
        QStringLiteral("User"), account.email, QString(), QString()};
    QCOMPARE(dm.ud, expected);
    QVERIFY(logSince(logStart).contains(QStringLiteral("call TServerMethodsKD.AccountLogin from")));
    // uid exactly as typed; pwd the credential, the same as for the e-mail in lower case.
    QCOMPARE(tap.executedValues(QStringLiteral("AccountLogin")),
             QList<QJsonArray>({{typed, EncodeLoginPassword(account.email, kPassword)}}));
}

// A refusal by the server empties a record left from before, except for Mobile, which stays just
// as it does after Logout.
void TestData::loginRefusedClearsRecord()
{
    const TestAccount account = createAccount("refused", true);
    TdmDatabase dm;
    dm.ud = strangerRecord();
    QVERIFY(!dm.LoginSuccessful(account.email, QStringLiteral("not the password")));
    TUserLogin cleared;
    cleared.Mobile = strangerRecord().Mobile;
    QCOMPARE(dm.ud, cleared);
}

// A failed login must not leave the previous user's session usable on the module's connection.
void TestData::refusedLoginEndsEarlierSession()
{
    const TestAccount account = createAccount("earlier", true);
    TdmDatabase dm;
    QVERIFY(dm.LoginSuccessful(account.email, kPassword));
    {
        // The inner block ends this proxy's life before the next login re-opens the connection;
        // the second proxy below is built on the connection as it is then.
        TServerMethodsKDClient proxy(dm.sqlCon->DBXConnection());
        // A new account has no items, so an empty list is the right answer; a call without a
        // session would throw instead.
        QVERIFY(proxy.piGetList(account.userId)->IsEmpty()); // the session is in place
    }
    QVERIFY(!dm.LoginSuccessful(account.email, QStringLiteral("not the password")));
    TServerMethodsKDClient proxy(dm.sqlCon->DBXConnection());
    // errorOf gives the exception's text, or "(no error)" when nothing was thrown, so any other
    // text counts as a refusal.
    const QString refusal = errorOf([&] { proxy.piGetList(account.userId); });
    QVERIFY2(refusal != QLatin1StringView("(no error)"), qPrintable(refusal));
}

void TestData::noCredentialNoCall_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty password") << "someone@example.com"
                                    << "";
    QTest::newRow("e-mail without @") << "someone.example.com"
                                      << "a password";
}

// Input that gives no credential makes the login fail before AccountLogin is sent. Unlike a
// refusal by the server, this leaves the old record untouched.
void TestData::noCredentialNoCall()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    const qsizetype logStart = m_server.log().size();
    TdmDatabase dm;
    dm.ud = strangerRecord();
    QVERIFY(!dm.LoginSuccessful(email, password));
    QCOMPARE(dm.ud, strangerRecord());
    QVERIFY(dm.sqlCon->Connected()); // re-opened before the credential was looked at
    QVERIFY(!logSince(logStart).contains(QStringLiteral("call TServerMethodsKD.AccountLogin")));
    QCOMPARE(componentNames(dm), kComponents);
}

// A true result from LoginSuccessful does not mean the account is verified: the user is logged in
// with a full record, and callers must look at Verified and UserActive themselves.
void TestData::unverifiedAccountLogsIn()
{
    const TestAccount account = createAccount("unverified", false);
    TdmDatabase dm;
    QVERIFY(dm.LoginSuccessful(account.email, kPassword));
    QVERIFY(dm.ud.LoggedIn);
    QVERIFY(!dm.ud.Verified);
    QVERIFY(!dm.ud.UserActive);
    QCOMPARE(dm.ud.UserID, account.userId);
    QCOMPARE(dm.ud.Email, account.email);
}

// Both logins use one module. The child list is checked after each, so an object left by the first
// cannot hide behind the second, and the second user's record must replace the first.
void TestData::twoLoginsInARow()
{
    const TestAccount first = createAccount("first", true);
    const TestAccount second = createAccount("second", true);
    TdmDatabase dm;
    QVERIFY(dm.LoginSuccessful(first.email, kPassword));
    QCOMPARE(componentNames(dm), kComponents);
    QVERIFY(dm.LoginSuccessful(second.email, kPassword));
    QCOMPARE(componentNames(dm), kComponents);
    QCOMPARE(dm.ud.UserID, second.userId);
    QCOMPARE(dm.ud.Email, second.email);
}

void TestData::loginErrorPassesWithTemporariesFreed()
{
    // Longer than any e-mail the server takes: it answers with an error, not a table.
    const QString email = QString(300, u'a') + QStringLiteral("@example.com");
    // A connection of its own keeps this failing login off m_raw, which other tests use to create
    // accounts.
    RawClient raw;
    QVERIFY(raw.connectTo(m_server.host(), m_server.port()));
    // The wording is asked of the server with the same arguments the module will send, so the test
    // does not depend on a fixed text. The address is 312 characters long.
    const QString expected =
        raw.call(QStringLiteral("AccountLogin"), {email, EncodeLoginPassword(email, kPassword)})
            .value(QStringLiteral("error"))
            .toString();
    QVERIFY(!expected.isEmpty());

    TdmDatabase dm;
    dm.ud = strangerRecord();
    // The server's error must leave LoginSuccessful as an exception with its text unchanged, which
    // differs from a wrong password, where the result is false and the record is cleared.
    QCOMPARE(errorOf([&] { dm.LoginSuccessful(email, kPassword); }), expected);
    QCOMPARE(dm.ud, strangerRecord());
    QCOMPARE(componentNames(dm), kComponents);
}

// No connection has been opened by this module, so Logout must also work without one.
void TestData::logoutKeepsMobile()
{
    TdmDatabase dm;
    dm.ud = strangerRecord();
    dm.Logout();
    TUserLogin cleared;
    cleared.Mobile = strangerRecord().Mobile;
    QCOMPARE(dm.ud, cleared);
}

void TestData::firstCallWritesDefaultAddress()
{
    // Undoes what init wrote, so the module finds no address at all.
    QFile::remove(SettingsFilePath());
    TdmDatabase dm;
    dm.initDSSConnection(); // whether something answers on localhost does not matter here
    QVERIFY(dm.dbConnectionSet);
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    // The key names are spelled out instead of taken from Settings, so renaming a constant there
    // fails this test. The fallback "unset" tells a missing key from a stored default.
    QCOMPARE(ReadConfigString(section, QStringLiteral("Server IP"), QStringLiteral("unset")),
             QStringLiteral("localhost"));
    QCOMPARE(ReadConfigString(section, QStringLiteral("Server port"), QStringLiteral("unset")),
             QStringLiteral("45050"));
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("HostName")), QStringLiteral("localhost"));
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("Port")), QStringLiteral("45050"));
}

void TestData::initDSSConnectionNeverThrows_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("unwritableSettings");
    // True in all rows: the address counts as taken after the first call even if connecting to it
    // fails.
    QTest::addColumn<bool>("addressTaken");
    QTest::newRow("nothing listening")
        << "127.0.0.1" << QString::number(m_closedPort.port()) << false << true;
    QTest::newRow("port not a number") << "127.0.0.1"
                                       << "abc" << false << true;
    QTest::newRow("no such host") << "no-such-host.invalid"
                                  << "45050" << false << true;
    // Keys that cannot be read or stored give their defaults, taken once like any address.
    QTest::newRow("settings cannot be written") << ""
                                                << "" << true << true;
}

// Whatever the address, initDSSConnection reports failure by its result and not by an exception,
// and a login tried afterwards returns false without touching the record.
void TestData::initDSSConnectionNeverThrows()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, unwritableSettings);
    QFETCH(bool, addressTaken);
    QTemporaryDir blocked;
    // Runs on every way out, including the return inside a failed check. It is declared after the
    // blocked folder and so runs before that folder is deleted.
    const auto restore =
        qScopeGuard([this] { SetSettingsDirectoryForTesting(m_settingsDir.path()); });
    if (unwritableSettings) {
        // A folder where the file should be: no write can succeed, even as root.
        SetSettingsDirectoryForTesting(blocked.path());
        QVERIFY(QDir(blocked.path()).mkdir(QString::fromLatin1(Settings::kFileName)));
    } else {
        pointSettingsAt(host, port);
    }
    TdmDatabase dm;
    dm.ud = strangerRecord();
    // Starts as true so that the check for false below can pass only if the call really returned
    // false.
    bool opened = true;
    QCOMPARE(errorOf([&] { opened = dm.initDSSConnection(); }), QStringLiteral("(no error)"));
    QCOMPARE(dm.dbConnectionSet, addressTaken);
    if (unwritableSettings) {
        // Whether something answers on the default address does not matter here.
        QCOMPARE(dm.sqlCon->Param(QStringLiteral("HostName")), QStringLiteral("localhost"));
        QCOMPARE(dm.sqlCon->Param(QStringLiteral("Port")), QStringLiteral("45050"));
        return;
    }
    QVERIFY(!opened);
    QVERIFY(!dm.sqlCon->Connected());
    QVERIFY(!dm.LoginSuccessful(QStringLiteral("someone@example.com"), kPassword));
    QCOMPARE(dm.ud, strangerRecord());
}

// The address is read once per module, but the connection can be tried again: the first call fails
// on a port with no server, and the second succeeds once a server listens there.
void TestData::serverDownThenUp()
{
    const ReservedPort reserved;
    const quint16 port = reserved.port();
    pointSettingsAt(QStringLiteral("127.0.0.1"), QString::number(port));
    TdmDatabase dm;
    QVERIFY(!dm.initDSSConnection());
    QVERIFY(dm.dbConnectionSet);

    // Changed after the first call: this run must not take it.
    pointSettingsAt(QStringLiteral("unreachable.invalid"), QStringLiteral("1"));
    TestServer late({QStringLiteral("--port"), QString::number(port)});
    QVERIFY(late.start());
    QCOMPARE(late.port(), port);

    // Succeeds only with the remembered address, since the settings now name a host that cannot be
    // resolved.
    QVERIFY(dm.initDSSConnection());
    QVERIFY(dm.sqlCon->Connected());
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("HostName")), QStringLiteral("127.0.0.1"));
    QCOMPARE(dm.sqlCon->Param(QStringLiteral("Port")), QString::number(port));
    const QString section = QString::fromLatin1(Settings::kSectionRemoteServer);
    // The new setting is still in the file, so the module did not write its remembered address
    // back over it.
    QCOMPARE(ReadConfigString(section, QStringLiteral("Server IP"), QString()),
             QStringLiteral("unreachable.invalid"));
}

// Stores 156 items, then compares three readings of the same list: the plain client's,
// LoadItemTable and LoadItemList.
void TestData::itemListChain()
{
    const TestAccount account = createAccount("items", true);
    TdmDatabase dm;
    QVERIFY(dm.LoginSuccessful(account.email, kPassword));
    // Texts a reader can get wrong, and enough 10,000-character notes that
    // the list comes in several parts.
    const QStringList titles = {QStringLiteral("Zebra bank"),
                                QStringLiteral("say \"hi\" \\ back\\slash /"),
                                QString::fromUtf8("Grüße 日本 \U0001F600"),
                                QStringLiteral("tab\there\r\nline \x01\x1f\b\f"),
                                QString(),
                                QStringLiteral("alpha mail")};
    constexpr int kLongNotes = 150;
    {
        TServerMethodsKDClient proxy(dm.sqlCon->DBXConnection());
        // The first six rows carry the difficult texts and go to group 101; the other 150 carry
        // the long notes and go to group 100, which lets the check below pick out the six.
        for (int i = 0; i < kLongNotes + titles.size(); ++i) {
            const bool hard = i < titles.size();
            int itemId = 0;
            QVERIFY(proxy.piCreateNew(
                itemId, dm.ud.UserID, hard ? 101 : 100, hard ? titles[i] : QString::number(i),
                hard ? titles[i] : QString(), QStringLiteral("scrambled"),
                QStringLiteral("www.x.example"),
                hard ? titles[titles.size() - 1 - i]
                     : QString(FieldLimits::kNote, QChar(u'a' + i % 26)),
                QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 999), Qt::UTC).addSecs(i * 1800),
                i % 2 == 0));
        }
    }
    // What the server sends for this user's list, read straight off the wire.
    RawClient raw;
    QVERIFY(raw.connectTo(m_server.host(), m_server.port()));
    // The list is served to a logged-in user, and this connection has its own session apart from
    // the module's.
    QVERIFY(account.login(raw));
    const QJsonObject reply = raw.call(QStringLiteral("piGetList"), {account.userId});
    // Proves that the notes were big enough: with a reply in one piece the joining of parts would
    // go untested.
    QVERIFY(raw.partsRead() > 0);
    QString decodeError;
    const auto sent = decodeValue(
        ValueKind::Table, reply.value(QStringLiteral("values")).toArray().at(1), &decodeError);
    QVERIFY2(sent, qPrintable(decodeError));

    // The same rows, texts, dates and order as the generic decoder reads.
    const CompactTable compact = dm.LoadItemTable();
    QCOMPARE(compact.toWireTable(), sent->value<WireTable>());
    const WireTable rows = dm.LoadItemList();
    QCOMPARE(rows, sent->value<WireTable>());
    QCOMPARE(rows.columns.size(), 11);
    QCOMPARE(rows.rows.size(), kLongNotes + titles.size());
    QStringList listed;
    // Comparing with the texts as typed above catches an error that both decoders, or the way to
    // the server, might share. Both lists are sorted because the server's order need not be that
    // of creation.
    for (const QVariantList &row : rows.rows)
        if (row.value(ItemColumn::kGroupId).toString() == u"101")
            listed.append(row.value(ItemColumn::kTitle).toString());
    QStringList expected = titles;
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);

    // Loading leaves the data set and the method closed but the connection open, and the user id
    // stays in the method's parameter.
    QVERIFY(!dm.cdsPL->Active());
    QVERIFY(!dm.ssmPL->Active());
    QCOMPARE(dm.ssmPL->Params().ParamByName(QStringLiteral("UserID")).Value().toInt(),
             account.userId);
    QVERIFY(dm.sqlCon->Connected());
}

// Supplies a main without a GUI application. The moc file has to be included here because the
// Q_OBJECT class is declared in a source file; it needs only the declaration, so test functions
// may still follow below.
QTEST_GUILESS_MAIN(TestData)
#include "test_data.moc"

void TestData::sessionEndedKnownByCodeOrText_data()
{
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ended");

    const QString text = QStringLiteral("not logged in: log in again");
    QTest::newRow("text and code") << true << text << "session-ended" << true;
    QTest::newRow("code, other text") << true << "Sitzung beendet"
                                      << "session-ended" << true;
    QTest::newRow("text alone, older server") << true << text << QString() << true;
    QTest::newRow("other refusal")
        << true << "the session belongs to another user than UserID 4" << QString() << false;
    // The same words in an ordinary exception do not count, so the type of the error decides
    // before its text does.
    QTest::newRow("text, not from the server") << false << text << QString() << false;
}

void TestData::sessionEndedKnownByCodeOrText()
{
    QFETCH(bool, fromServer);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(bool, ended);
    // The code column is used only for server errors; a plain runtime_error has no place for one.
    if (fromServer)
        QCOMPARE(IsSessionEnded(TDBXError(text, code)), ended);
    else
        QCOMPARE(IsSessionEnded(std::runtime_error(text.toStdString())), ended);
}
