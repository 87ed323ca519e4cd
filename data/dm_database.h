#pragma once

#include "tuserlogin.h"
#include "wirevalue.h"

#include <QObject>
#include <QString>
#include <memory>

class TClientDataSet;
class TDataSetProvider;
class TSQLConnection;
class TServerMethodsKDClient;
class TSqlServerMethod;

// The client's one contact with the vault server: the connection every UI
// call goes through, the item-list chain and the record of who is logged in.
// It owns its components; each carries its field's name as objectName.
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
    // calls piGetList with ud.UserID and returns the rows with their columns.
    WireTable LoadItemList();
    // A service proxy on sqlCon as it stands; the caller owns it. A connection
    // that the server closed since it was opened is opened again first (with
    // its session); one that was never opened raises the remote layer's error.
    std::unique_ptr<TServerMethodsKDClient> MakeServerMethods() const;

    void DataModuleCreate();

private:
    void takeServerAddress();
    void readLoginRow(const TClientDataSet &row);
};

// The one data module of the run, made by the main routine before the main
// window and freed after it.
extern TdmDatabase *dmDatabase;
