#pragma once

#include "methodcatalogue.h"
#include "tdsadminclient.h"

#include <QDateTime>
#include <QString>
#include <memory>

class QObject;
class TDBXCommand;
class TTableDataSet;

// Client side of the server class TServerMethodsKD: one method per remote
// method. Each method's command is made and prepared on its first call and
// reused by later calls on the same proxy. Errors of the transport or the
// server pass through unchanged.
//
// Table results: an instance-owning proxy keeps each returned dataset until
// that method's next call or its own end, and the caller must not free it;
// otherwise the caller owns the dataset.
class TServerMethodsKDClient : public TDSAdminClient
{
public:
    explicit TServerMethodsKDClient(TDBXConnection *ADBXConnection);
    TServerMethodsKDClient(TDBXConnection *ADBXConnection, bool AInstanceOwner);
    ~TServerMethodsKDClient() override;

    // An instance-owning proxy frees Sender.
    void DSServerModuleCreate(QObject *Sender);
    QString EchoString(const QString &Value);
    QString ReverseString(const QString &Value);
    TTableDataSet *getCountries();
    TTableDataSet *getUserTypes();
    TTableDataSet *AccountLogin(const QString &uid, const QString &pwd);
    bool AccountEmailPW(const QString &uid);
    bool AccountCreateNew(const QString &Company, const QString &Title, const QString &FirstName,
                          const QString &LastName, const QString &LoginEmail,
                          const QString &LoginPWD, const QString &Mobile, const QString &Phone,
                          const QString &AddressLine1, const QString &AddressLine2,
                          const QString &City, const QString &County, const QString &PostCode,
                          const QString &Country, int UserTypeID, bool &UserCreated,
                          bool &ExistingUser, int &UserID, QString &VCode);
    bool AccountVerify(const QString &LoginEmail, const QString &LoginPWD, const QString &VCode);
    bool AccountChangePW(int UserID, const QString &LoginEmail, const QString &LoginPWD,
                         const QString &NewPW);
    bool AccountResetPW_req(const QString &LoginEmail);
    bool AccountResetPW(const QString &LoginEmail, const QString &pwResetVCode,
                        const QString &newPW);
    TTableDataSet *piGetList(int UserID);
    bool piCreateNew(int &ItemID, int UserID, int GroupID, const QString &Title,
                     const QString &LoginAccount, const QString &LoginPass, const QString &WebURL,
                     const QString &Note, const QDateTime &EntryDate, bool Favourite);
    // piCreateNew in two halves, for new entries sent ahead of the replies to
    // those before them: Send returns the request's id, Receive that reply's
    // ItemID and result. Replies are received in the order sent.
    qint64 piCreateNewSend(int ItemID, int UserID, int GroupID, const QString &Title,
                           const QString &LoginAccount, const QString &LoginPass,
                           const QString &WebURL, const QString &Note, const QDateTime &EntryDate,
                           bool Favourite);
    bool piCreateNewReceive(qint64 request, int &ItemID);
    bool piEdit(int &ItemID, int UserID, int GroupID, const QString &Title,
                const QString &LoginAccount, const QString &LoginPass, const QString &WebURL,
                const QString &Note, const QDateTime &EntryDate, bool Favourite);
    bool piDel(int &ItemID, int UserID);

private:
    using CommandField = std::unique_ptr<TDBXCommand> TServerMethodsKDClient::*;

    TDBXCommand &command(CommandField field, MethodId method);
    TTableDataSet *tableResult(TDBXCommand &command, int ordinal);
    bool itemCall(CommandField field, MethodId method, int &ItemID, int UserID, int GroupID,
                  const QString &Title, const QString &LoginAccount, const QString &LoginPass,
                  const QString &WebURL, const QString &Note, const QDateTime &EntryDate,
                  bool Favourite);
    TDBXCommand &itemCommand(CommandField field, MethodId method, int ItemID, int UserID,
                             int GroupID, const QString &Title, const QString &LoginAccount,
                             const QString &LoginPass, const QString &WebURL, const QString &Note,
                             const QDateTime &EntryDate, bool Favourite);

    std::unique_ptr<TDBXCommand> FDSServerModuleCreateCommand;
    std::unique_ptr<TDBXCommand> FEchoStringCommand;
    std::unique_ptr<TDBXCommand> FReverseStringCommand;
    std::unique_ptr<TDBXCommand> FgetCountriesCommand;
    std::unique_ptr<TDBXCommand> FgetUserTypesCommand;
    std::unique_ptr<TDBXCommand> FAccountLoginCommand;
    std::unique_ptr<TDBXCommand> FAccountEmailPWCommand;
    std::unique_ptr<TDBXCommand> FAccountCreateNewCommand;
    std::unique_ptr<TDBXCommand> FAccountVerifyCommand;
    std::unique_ptr<TDBXCommand> FAccountChangePWCommand;
    std::unique_ptr<TDBXCommand> FAccountResetPW_reqCommand;
    std::unique_ptr<TDBXCommand> FAccountResetPWCommand;
    std::unique_ptr<TDBXCommand> FpiGetListCommand;
    std::unique_ptr<TDBXCommand> FpiCreateNewCommand;
    std::unique_ptr<TDBXCommand> FpiEditCommand;
    std::unique_ptr<TDBXCommand> FpiDelCommand;
};
