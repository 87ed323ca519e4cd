/*
 * Keeps the shared server connection and the record of the user in ud, and makes the calls that
 * need them. The item list and the login run through a chain of server method, provider and client
 * dataset; account and item changes use a TServerMethodsKDClient made for each call. The session
 * token belongs to the connection and the user to ud, so logging in, resuming and logging out must
 * keep the two in step. initDSSConnection also takes the server's address from the settings, so it
 * has to run before calls that rely on an open connection.
 */
#include "dm_database.h"

#include "methodcatalogue.h"
#include "serveraddress.h"
#include "tclientdataset.h"
#include "tdatasetprovider.h"
#include "tsqlconnection.h"
#include "tsqlservermethod.h"
#include "ttabledataset.h"
#include "unit_encryption.h"
#include "unit_serverfn.h"

#include <QScopeGuard>
#include <memory>

namespace {

constexpr char kLoginProviderName[] = "dspUL";
constexpr char kUserIDParam[] = "UserID";

// The object name is needed as well as the owner: a client dataset is given its provider by that
// name.
template<class T> T *component(QObject *owner, const char *name)
{
    auto *made = new T(owner); // owned by owner from here on
    made->setObjectName(QLatin1StringView(name));
    return made;
}

} // namespace

TdmDatabase::TdmDatabase(QObject *parent)
    : QObject(parent)
    , sqlCon(component<TSQLConnection>(this, "sqlCon"))
    , ssmPL(component<TSqlServerMethod>(this, "ssmPL"))
    , dspPL(component<TDataSetProvider>(this, "dspPL"))
    , cdsPL(component<TClientDataSet>(this, "cdsPL"))
{
    setObjectName(QStringLiteral("dmDatabase"));
    // The item list comes along a chain: cdsPL names dspPL as its provider, dspPL reads ssmPL, and
    // ssmPL calls piGetList over sqlCon. The parameters are created once here, and LoadItemTable
    // fills in the user before each run.
    ssmPL->SetSQLConnection(sqlCon);
    ssmPL->SetServerMethodName(methodSpec(MethodId::piGetList).wireName);
    ssmPL->Params().CreateParam(ValueKind::Integer, QLatin1StringView(kUserIDParam),
                                ParamDirection::In);
    ssmPL->Params().CreateParam(ValueKind::Table, QLatin1StringView(kResultParamName),
                                ParamDirection::Result);
    dspPL->SetDataSet(ssmPL);
    cdsPL->SetProviderName(dspPL->objectName());
    DataModuleCreate();
}

TdmDatabase::~TdmDatabase() = default;

bool TdmDatabase::initDSSConnection() noexcept
{
    try {
        // Closing first means that each call tries a fresh connection, even if one was open. The
        // address is taken only while dbConnectionSet is false, so later calls keep the one
        // already set.
        sqlCon->Close();
        if (!dbConnectionSet)
            takeServerAddress();
        sqlCon->Open();
        return sqlCon->Connected();
    } catch (...) {
        // The caller reports a failed connection in its own words.
        return false;
    }
}

// False stands for three cases: no connection, no credential, or a login that was not accepted.
// The first two return before the earlier session is ended and leave ud as it was. Exceptions from
// the login call itself reach the caller.
bool TdmDatabase::LoginSuccessful(const QString &sUserEmail, const QString &sUserPWD)
{
    if (!initDSSConnection())
        return false;
    const QString credential = EncodeLoginPassword(sUserEmail, sUserPWD);
    if (credential.isEmpty())
        return false;

    // Declared in this order so that they are freed client dataset first, on every path.
    const auto method = std::make_unique<TSqlServerMethod>(this);
    const auto provider = std::make_unique<TDataSetProvider>(this);
    const auto login = std::make_unique<TClientDataSet>(this);
    method->SetSQLConnection(sqlCon);
    method->SetServerMethodName(methodSpec(MethodId::AccountLogin).wireName);
    method->Params()
        .CreateParam(ValueKind::Text, QStringLiteral("uid"), ParamDirection::In)
        .SetAsWideString(sUserEmail);
    method->Params()
        .CreateParam(ValueKind::Text, QStringLiteral("pwd"), ParamDirection::In)
        .SetAsWideString(credential);
    provider->SetDataSet(method.get());
    // The name must be set before the next line reads it, or the client dataset would be given an
    // empty provider name.
    provider->setObjectName(QLatin1StringView(kLoginProviderName));
    login->SetProviderName(provider->objectName());

    // A login attempt supersedes any earlier session, which the server is told
    // to end so that no live token is left behind; an accepted one brings its own.
    sqlCon->EndSession();
    login->Open();
    // An accepted login brings a row with the user's record; an empty result is a refusal.
    const bool accepted = !login->IsEmpty();
    // The earlier session has just been ended, so a refusal must also clear the earlier user.
    // Otherwise ud would still show somebody as logged in.
    if (accepted)
        readLoginRow(*login);
    else
        Logout();
    login->Close();
    return accepted;
}

// Clears the local record only. The token stays with the connection, so a caller that wants the
// session ended on the server calls EndSession too.
void TdmDatabase::Logout()
{
    ud.LoggedIn = false;
    ud.FirstName.clear();
    ud.LastName.clear();
    ud.Verified = false;
    ud.UserActive = false;
    ud.Email.clear();
    ud.Phone.clear();
    ud.UserID = 0;
}

CompactTable TdmDatabase::LoadItemTable()
{
    sqlCon->Close();
    ssmPL->Close();
    cdsPL->Close();
    // Set after the closing and before cdsPL opens, so that the call made by opening carries the
    // user of now and not the one of an earlier login.
    ssmPL->Params().ParamByName(QLatin1StringView(kUserIDParam)).SetAsInteger(ud.UserID);
    cdsPL->Open();
    // Taken out before the dataset closes, so the caller's table does not depend on it staying
    // open.
    CompactTable rows = cdsPL->Table();
    cdsPL->Close();
    return rows;
}

WireTable TdmDatabase::LoadItemList()
{
    return LoadItemTable().toWireTable();
}

std::unique_ptr<TServerMethodsKDClient> TdmDatabase::MakeServerMethods() const
{
    // A pause longer than the server's idle timeout must not fail the next call.
    sqlCon->ReopenIfClosedByPeer();
    // The client works on the connection as it is now. It should be used at once and not kept
    // across initDSSConnection or LoadItemTable, which both close that connection.
    return std::make_unique<TServerMethodsKDClient>(sqlCon->DBXConnection());
}

void TdmDatabase::EndSession() noexcept
{
    sqlCon->EndSession();
}

void TdmDatabase::ForgetSession()
{
    sqlCon->ForgetSession();
}

QString TdmDatabase::SessionToken() const
{
    return sqlCon->SessionToken();
}

void TdmDatabase::ResumeSession(const QString &token, const TUserLogin &user)
{
    // Needs no open connection: VaultSession takes up the session first and connects afterwards.
    // Token and user are set together because later calls run in this session but send ud.UserID.
    sqlCon->ResumeSession(token);
    ud = user;
}

QString TdmDatabase::ConnectionError() const
{
    return sqlCon->LastError();
}

bool TdmDatabase::IsConnected() const
{
    return sqlCon->Connected();
}

std::optional<AccountCreation> TdmDatabase::CreateAccount(const NewAccount &account)
{
    const QString credential = EncodeLoginPassword(account.email, account.password);
    // Nothing is returned when no request was made. The credential is tested first, so without one
    // no connection is opened.
    if (credential.isEmpty() || !initDSSConnection())
        return std::nullopt;
    AccountCreation outcome;
    // The return value goes into handled, and the last four arguments are fields of outcome for
    // the call to fill.
    outcome.handled = MakeServerMethods()->AccountCreateNew(
        account.company, account.title, account.firstName, account.lastName, account.email,
        credential, account.mobile, account.phone, account.addressLine1, account.addressLine2,
        account.city, account.county, account.postCode, account.country, account.userTypeId,
        outcome.userCreated, outcome.existingUser, outcome.userId, outcome.verificationCode);
    return outcome;
}

bool TdmDatabase::VerifyAccount(const QString &email, const QString &password, const QString &code)
{
    const QString credential = EncodeLoginPassword(email, password);
    if (credential.isEmpty() || !initDSSConnection())
        return false;
    return MakeServerMethods()->AccountVerify(email, credential, code);
}

bool TdmDatabase::RequestPasswordReset(const QString &email)
{
    // The && keeps the call from being made when no connection opened; the caller sees false in
    // both cases.
    return initDSSConnection() && MakeServerMethods()->AccountResetPW_req(email);
}

bool TdmDatabase::ResetPassword(const QString &email, const QString &code,
                                const QString &newPassword)
{
    return initDSSConnection() && MakeServerMethods()->AccountResetPW(
                                      email, code, EncodeLoginPassword(email, newPassword));
}

bool TdmDatabase::ChangePassword(const QString &currentPassword, const QString &newPassword)
{
    // Unlike the account calls above, this one does not reconnect: it acts for the user in ud,
    // within the session already in use.
    const auto server = MakeServerMethods();
    return server->AccountChangePW(ud.UserID, ud.Email,
                                   EncodeLoginPassword(ud.Email, currentPassword),
                                   EncodeLoginPassword(ud.Email, newPassword));
}

bool TdmDatabase::CreateItem(ItemSave &item)
{
    return saveItem(item, true);
}

bool TdmDatabase::EditItem(ItemSave &item)
{
    return saveItem(item, false);
}

bool TdmDatabase::DeleteItem(int itemId)
{
    return MakeServerMethods()->piDel(itemId, ud.UserID);
}

// Tests a password by logging in with it on a separate connection, so that neither the session of
// sqlCon nor ud changes. An empty credential counts as no match, while a failure to reach the
// server is left to the caller as an exception.
bool TdmDatabase::PasswordMatches(const QString &password) const
{
    const QString credential = EncodeLoginPassword(ud.Email, password);
    if (credential.isEmpty())
        return false;
    TSQLConnection check;
    // Host, port, certificate and both timeouts are copied from sqlCon, so the check reaches the
    // same server under the same limits.
    for (const char *name : {DBXParams::kHostName, DBXParams::kPort, DBXParams::kServerCertificate})
        check.SetParam(QLatin1StringView(name), sqlCon->Param(QLatin1StringView(name)));
    check.SetConnectTimeout(sqlCon->ConnectTimeout());
    check.SetCallTimeout(sqlCon->CallTimeout());
    check.Open();
    // The check's own session must not outlive it, whatever the answer.
    const auto endCheckSession = qScopeGuard([&check] { check.EndSession(); });
    // The order of declaration matters: on the way out server goes first, then the guard ends the
    // session while check still exists.
    TServerMethodsKDClient server(check.DBXConnection());
    const TTableDataSet *login = server.AccountLogin(ud.Email, credential);
    // An empty result has no row to read, so it is tested first. The row must then belong to the
    // same user, or the password does not count as matching.
    return !login->IsEmpty() &&
           login->FieldByName(QStringLiteral("UserID")).AsInteger() == ud.UserID;
}

void TdmDatabase::CloseConnection()
{
    sqlCon->Close();
}

void TdmDatabase::DataModuleCreate()
{
    // Nothing to do: every component is set up by the constructor.
}

void TdmDatabase::takeServerAddress()
{
    const ServerAddress address = ReadServerAddress();
    sqlCon->SetParam(QLatin1StringView(DBXParams::kHostName), address.host);
    sqlCon->SetParam(QLatin1StringView(DBXParams::kPort), address.port);
    sqlCon->SetParam(QLatin1StringView(DBXParams::kServerCertificate), address.certificateFile);
    // Set last: if reading the address throws, the flag stays false and the next initDSSConnection
    // tries again.
    dbConnectionSet = true;
}

bool TdmDatabase::saveItem(ItemSave &item, bool isNew)
{
    // New and changed items share this path and send the same fields in the same order; only the
    // server method differs. scrambledPassword is passed on as it stands, so the caller has to
    // prepare it.
    const auto server = MakeServerMethods();
    return isNew ? server->piCreateNew(item.itemId, ud.UserID, item.groupId, item.title,
                                       item.loginAccount, item.scrambledPassword, item.webUrl,
                                       item.note, item.entryDate, item.favourite)
                 : server->piEdit(item.itemId, ud.UserID, item.groupId, item.title,
                                  item.loginAccount, item.scrambledPassword, item.webUrl, item.note,
                                  item.entryDate, item.favourite);
}

void TdmDatabase::readLoginRow(const TClientDataSet &row)
{
    // Field by field in this order: a missing column leaves the earlier ones set.
    ud.LoggedIn = true;
    ud.FirstName = row.FieldByName(QStringLiteral("FirstName")).AsString();
    ud.LastName = row.FieldByName(QStringLiteral("LastName")).AsString();
    // A row does not yet mean that the account may be used. This flag and the next are only copied
    // here; the login command judges them afterwards.
    ud.Verified = row.FieldByName(QStringLiteral("Verified")).AsBoolean();
    ud.UserActive = row.FieldByName(QStringLiteral("Active")).AsBoolean();
    ud.Email = row.FieldByName(QStringLiteral("LoginEmail")).AsString();
    ud.Phone = row.FieldByName(QStringLiteral("Phone")).AsString();
    ud.UserID = row.FieldByName(QStringLiteral("UserID")).AsInteger();
}
