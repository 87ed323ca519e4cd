#pragma once

#include "compacttable.h"
#include "itemsave.h"
#include "newaccount.h"
#include "tuserlogin.h"
#include "wirevalue.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class TClientDataSet;
class TDataSetProvider;
class TSQLConnection;
class TServerMethodsKDClient;
class TSqlServerMethod;

// The client's one contact with the vault server: the connection every UI
// call goes through, the item-list chain and the record of who is logged in.
// It owns its components; each carries its field's name as objectName. The
// main routine makes one and hands it to the window, which hands it on to
// its dialogs; they reach the server through its commands only.
class TdmDatabase : public QObject
{
    Q_OBJECT

public:
    explicit TdmDatabase(QObject *parent = nullptr);
    ~TdmDatabase() override;

    TSQLConnection *const sqlCon;
    TSqlServerMethod *const ssmPL;
    TDataSetProvider *const dspPL;
    TClientDataSet *const cdsPL;

    TUserLogin ud;
    bool dbConnectionSet = false;

    // Re-opens sqlCon, taking the server address from the settings on the first
    // call of the run only. True when open; never throws.
    bool initDSSConnection() noexcept;
    // Logs in with the e-mail and the password as typed. Errors raised once the
    // connection is open pass to the caller.
    bool LoginSuccessful(const QString &sUserEmail, const QString &sUserPWD);
    void Logout();
    // The logged-in user's items through ssmPL -> dspPL -> cdsPL: reconnects,
    // calls piGetList with ud.UserID and returns the rows with their columns,
    // stored as they were read off the wire (see CompactTable).
    CompactTable LoadItemTable();
    // The same rows with a QVariant per cell, for callers that read a few.
    WireTable LoadItemList();

    // Ends the session on the server, then forgets it; never throws.
    void EndSession() noexcept;
    // Forgets a session the server has ended already.
    void ForgetSession();
    // The session of a login, for a program that keeps it between runs;
    // empty when none is held.
    QString SessionToken() const;
    // Takes up a kept session: its token and the record of who holds it.
    void ResumeSession(const QString &token, const TUserLogin &user);
    // Why the last initDSSConnection() failed; empty once one succeeds.
    QString ConnectionError() const;
    // False once closed, and also after the transport failed.
    bool IsConnected() const;

    // The commands below derive the credential from the e-mail and the
    // password as typed; errors of the server and the transport pass to
    // the caller.
    // Nothing when no credential could be derived or no connection opened.
    std::optional<AccountCreation> CreateAccount(const NewAccount &account);
    // False also when no credential could be derived or no connection opened;
    // the code goes out exactly as given.
    bool VerifyAccount(const QString &email, const QString &password, const QString &code);
    // False when no connection opened.
    bool RequestPasswordReset(const QString &email);
    bool ResetPassword(const QString &email, const QString &code, const QString &newPassword);
    // The logged-in user's password, on the connection as it stands: the
    // call needs the session it carries.
    bool ChangePassword(const QString &currentPassword, const QString &newPassword);
    // Save the entry for the logged-in user, on the connection as it stands;
    // a new one gets its identifier. False when the server refused it.
    bool CreateItem(ItemSave &item);
    bool EditItem(ItemSave &item);
    bool DeleteItem(int itemId);
    // Whether the password is the logged-in user's, asked of the server on a
    // connection of its own whose session ends at once, so the session in
    // use stays as it is. Wrong tries count towards the server's login
    // throttle. Errors of the server and the transport pass to the caller.
    bool PasswordMatches(const QString &password) const;
    // Closes sqlCon, so that another thread may open it next: the socket
    // belongs to the thread that opened it. The session is kept.
    void CloseConnection();
    // A service proxy on sqlCon as it stands; the caller owns it. A connection
    // that the server closed since it was opened is opened again first (with
    // its session); one that was never opened raises the remote layer's error.
    std::unique_ptr<TServerMethodsKDClient> MakeServerMethods() const;

    void DataModuleCreate();

private:
    void takeServerAddress();
    bool saveItem(ItemSave &item, bool isNew);
    void readLoginRow(const TClientDataSet &row);
};
