/*
 * Declares the fixture and helpers shared by the tests of the remote layer. Qt Test runs
 * initTestCase first, which starts m_server and connects m_raw; the other private slots then run
 * against that one server. The helpers build on each other: uniqueEmail feeds newAccount, which
 * creates the account over m_raw, and loggedIn takes that account and logs in on a connection from
 * openConnection. A slot ending in _data supplies the rows for the test of the same name and is
 * not run as a test itself.
 */
#pragma once

#include "errorof.h"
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

// The "call TServerMethodsKD.<method> from" line of the server's log.
QString callLine(const char *method);
// The connection comes back with host and port set but not yet open, so a caller can still change
// parameters or expect Open to fail.
std::unique_ptr<TSQLConnection> connectionTo(const QString &host, quint16 port);
// Every row as the dataset's cursor walks them, from the first.
QList<QVariantList> rowsByCursor(TTableDataSet &dataset);
// Searches the table's rows directly rather than through the cursor; nullopt when no row has the
// id.
std::optional<QVariantList> itemRow(TTableDataSet &list, int itemId);

// What a test stores in an item and what compareItem expects to read back.
struct ItemValues
{
    // For 100, compareItem checks only the number; for 101 and 102 it checks the group's name as
    // well.
    int group = 100;
    QString title, login, pass, url, note;
    QDateTime entryDate;
    bool favourite = false;
};
// Lets the struct travel in a QVariant, which is how a test data column holds its values.
Q_DECLARE_METATYPE(ItemValues)

// The client's remote layer against the real server, one file per area:
// connections and datasets, the methods, proxies and commands, failures.
class TestRemote : public QObject
{
    Q_OBJECT

private:
    QString uniqueEmail(const char *tag);
    TestAccount newAccount(const char *tag, const QString &credential);
    std::unique_ptr<TSQLConnection> openConnection();
    // A connection holding the account's session.
    std::unique_ptr<TSQLConnection> loggedIn(const TestAccount &account);
    // The caller notes the log's length before an action and passes it as from, to get only what
    // was logged afterwards.
    static QString logSince(const TestServer &server, qsizetype from);
    // A failed comparison returns from this helper only; the calling test carries on with its next
    // statement.
    void compareItem(const QVariantList &row, const ItemValues &values, int itemId);

    // Declared before m_raw, so it is destroyed after it: the client goes before its server.
    TestServer m_server;
    RawClient m_raw;
    // Never reset, so addresses stay distinct for the whole run.
    int m_nextEmail = 1;

private slots:
    // If this fails, Qt Test runs none of the tests.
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
