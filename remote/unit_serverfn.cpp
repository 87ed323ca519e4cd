/*
 * Gives each server method a typed C++ call. A call fetches its prepared command, writes the
 * inputs by position, executes, and reads any results from the same command's parameters. Commands
 * are created on first use and kept in one field per method, so calls to the same method share
 * their parameter slots. Table results come back as datasets whose owner depends on InstanceOwner.
 * Creating and editing an item share one parameter layout through itemCommand, and creating can
 * also be split into a send and a later receive.
 */
#include "unit_serverfn.h"

#include "methodcatalogue.h"
#include "tdbxcommand.h"
#include "tdbxconnection.h"
#include "tjsonmarshal.h"
#include "ttabledataset.h"

#include <QObject>

namespace {

// Ordinals count from 0 through the method's parameters, with the return value after them:
// EchoString has its input at 0 and its result at 1. The reference points into the command, so it
// must not outlive it.
TDBXValue &value(TDBXCommand &command, int ordinal)
{
    return command.Parameters()[ordinal]->Value();
}

} // namespace

// Turns ownership on: datasets handed out stay with their commands, and the caller must not delete
// them.
TServerMethodsKDClient::TServerMethodsKDClient(TDBXConnection *ADBXConnection)
    : TServerMethodsKDClient(ADBXConnection, true)
{
}

TServerMethodsKDClient::TServerMethodsKDClient(TDBXConnection *ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner)
{
}

// Implicit destruction would run in reverse order of declaration, so the order is spelled out. A
// new command field left out of the list would still be freed, but only after the listed ones.
// Datasets still held by the commands go with them, so pointers to those end here.
TServerMethodsKDClient::~TServerMethodsKDClient()
{
    // Freed in field order; each command frees the tables it holds.
    for (CommandField field :
         {&TServerMethodsKDClient::FDSServerModuleCreateCommand,
          &TServerMethodsKDClient::FEchoStringCommand,
          &TServerMethodsKDClient::FReverseStringCommand,
          &TServerMethodsKDClient::FgetCountriesCommand,
          &TServerMethodsKDClient::FgetUserTypesCommand,
          &TServerMethodsKDClient::FAccountLoginCommand,
          &TServerMethodsKDClient::FAccountEmailPWCommand,
          &TServerMethodsKDClient::FAccountCreateNewCommand,
          &TServerMethodsKDClient::FAccountVerifyCommand,
          &TServerMethodsKDClient::FAccountChangePWCommand,
          &TServerMethodsKDClient::FAccountResetPW_reqCommand,
          &TServerMethodsKDClient::FAccountResetPWCommand,
          &TServerMethodsKDClient::FpiGetListCommand, &TServerMethodsKDClient::FpiCreateNewCommand,
          &TServerMethodsKDClient::FpiEditCommand, &TServerMethodsKDClient::FpiDelCommand})
        (this->*field).reset();
}

// Sends a JSON description of Sender, not the object itself, and brings nothing back. With
// ownership on, Sender is deleted here once it has been described, so the caller must not use it
// afterwards.
void TServerMethodsKDClient::DSServerModuleCreate(QObject *Sender)
{
    TDBXCommand &cmd = command(&TServerMethodsKDClient::FDSServerModuleCreateCommand,
                               MethodId::DSServerModuleCreate);
    // Held from the start so that an owned Sender is freed on every path.
    std::unique_ptr<QObject> owned(InstanceOwner() ? Sender : nullptr);
    if (Sender) {
        value(cmd, 0).SetJSONValue(TJSONMarshal().Marshal(*Sender));
        // The JSON is complete, so an owned Sender can go before the network call. Without
        // ownership the pointer is null and this does nothing.
        owned.reset();
    } else {
        // The command is reused, so without this a null Sender would leave the JSON of an earlier
        // call in the slot.
        value(cmd, 0).SetNull();
    }
    cmd.ExecuteUpdate();
}

QString TServerMethodsKDClient::EchoString(const QString &Value)
{
    TDBXCommand &cmd = command(&TServerMethodsKDClient::FEchoStringCommand, MethodId::EchoString);
    value(cmd, 0).SetWideString(Value);
    cmd.ExecuteUpdate();
    return value(cmd, 1).GetWideString();
}

QString TServerMethodsKDClient::ReverseString(const QString &Value)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FReverseStringCommand, MethodId::ReverseString);
    value(cmd, 0).SetWideString(Value);
    cmd.ExecuteUpdate();
    return value(cmd, 1).GetWideString();
}

TTableDataSet *TServerMethodsKDClient::getCountries()
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FgetCountriesCommand, MethodId::getCountries);
    cmd.ExecuteUpdate();
    // There are no inputs, so the returned table sits in the first slot.
    return tableResult(cmd, 0);
}

TTableDataSet *TServerMethodsKDClient::getUserTypes()
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FgetUserTypesCommand, MethodId::getUserTypes);
    cmd.ExecuteUpdate();
    return tableResult(cmd, 0);
}

TTableDataSet *TServerMethodsKDClient::AccountLogin(const QString &uid, const QString &pwd)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountLoginCommand, MethodId::AccountLogin);
    value(cmd, 0).SetWideString(uid);
    value(cmd, 1).SetWideString(pwd);
    cmd.ExecuteUpdate();
    // The two inputs take 0 and 1, which puts the table at 2.
    return tableResult(cmd, 2);
}

bool TServerMethodsKDClient::AccountEmailPW(const QString &uid)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountEmailPWCommand, MethodId::AccountEmailPW);
    value(cmd, 0).SetWideString(uid);
    cmd.ExecuteUpdate();
    return value(cmd, 1).GetBoolean();
}

// Texts take positions 0 to 13, the user type 14, the four in-out arguments 15 to 18 and the
// return value 19. The in-out arguments are sent with their values on entry, so the caller must
// initialise them. If the execution throws, they keep those values.
bool TServerMethodsKDClient::AccountCreateNew(
    const QString &Company, const QString &Title, const QString &FirstName, const QString &LastName,
    const QString &LoginEmail, const QString &LoginPWD, const QString &Mobile, const QString &Phone,
    const QString &AddressLine1, const QString &AddressLine2, const QString &City,
    const QString &County, const QString &PostCode, const QString &Country, int UserTypeID,
    bool &UserCreated, bool &ExistingUser, int &UserID, QString &VCode)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountCreateNewCommand, MethodId::AccountCreateNew);
    // The array order is the parameter order: Company goes to 0 and Country, the fourteenth, to
    // 13. Swapping two entries still compiles but sends each text as the wrong parameter, and
    // adding one would run into the fixed positions from 14 on.
    const QString *texts[] = {&Company,  &Title,  &FirstName, &LastName,     &LoginEmail,
                              &LoginPWD, &Mobile, &Phone,     &AddressLine1, &AddressLine2,
                              &City,     &County, &PostCode,  &Country};
    int ordinal = 0;
    for (const QString *text : texts)
        value(cmd, ordinal++).SetWideString(*text);
    value(cmd, 14).SetInt32(UserTypeID);
    value(cmd, 15).SetBoolean(UserCreated);
    value(cmd, 16).SetBoolean(ExistingUser);
    value(cmd, 17).SetInt32(UserID);
    value(cmd, 18).SetWideString(VCode);
    cmd.ExecuteUpdate();
    UserCreated = value(cmd, 15).GetBoolean();
    ExistingUser = value(cmd, 16).GetBoolean();
    UserID = value(cmd, 17).GetInt32();
    VCode = value(cmd, 18).GetWideString();
    return value(cmd, 19).GetBoolean();
}

bool TServerMethodsKDClient::AccountVerify(const QString &LoginEmail, const QString &LoginPWD,
                                           const QString &VCode)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountVerifyCommand, MethodId::AccountVerify);
    value(cmd, 0).SetWideString(LoginEmail);
    value(cmd, 1).SetWideString(LoginPWD);
    value(cmd, 2).SetWideString(VCode);
    cmd.ExecuteUpdate();
    return value(cmd, 3).GetBoolean();
}

// The integer at 0 moves the three texts to 1, 2 and 3 and the result to 4. A slot takes only its
// own kind, so confusing the integer with a text raises an error, while two swapped texts go
// unnoticed.
bool TServerMethodsKDClient::AccountChangePW(int UserID, const QString &LoginEmail,
                                             const QString &LoginPWD, const QString &NewPW)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountChangePWCommand, MethodId::AccountChangePW);
    value(cmd, 0).SetInt32(UserID);
    value(cmd, 1).SetWideString(LoginEmail);
    value(cmd, 2).SetWideString(LoginPWD);
    value(cmd, 3).SetWideString(NewPW);
    cmd.ExecuteUpdate();
    return value(cmd, 4).GetBoolean();
}

bool TServerMethodsKDClient::AccountResetPW_req(const QString &LoginEmail)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountResetPW_reqCommand, MethodId::AccountResetPW_req);
    value(cmd, 0).SetWideString(LoginEmail);
    cmd.ExecuteUpdate();
    return value(cmd, 1).GetBoolean();
}

// All three inputs are texts, so only their position tells them apart.
bool TServerMethodsKDClient::AccountResetPW(const QString &LoginEmail, const QString &pwResetVCode,
                                            const QString &newPW)
{
    TDBXCommand &cmd =
        command(&TServerMethodsKDClient::FAccountResetPWCommand, MethodId::AccountResetPW);
    value(cmd, 0).SetWideString(LoginEmail);
    value(cmd, 1).SetWideString(pwResetVCode);
    value(cmd, 2).SetWideString(newPW);
    cmd.ExecuteUpdate();
    return value(cmd, 3).GetBoolean();
}

TTableDataSet *TServerMethodsKDClient::piGetList(int UserID)
{
    TDBXCommand &cmd = command(&TServerMethodsKDClient::FpiGetListCommand, MethodId::piGetList);
    value(cmd, 0).SetInt32(UserID);
    cmd.ExecuteUpdate();
    // UserID takes 0, so the table is at 1.
    return tableResult(cmd, 1);
}

// ItemID travels both ways: its value on entry is sent, and the server's value replaces it after
// the call.
bool TServerMethodsKDClient::piCreateNew(int &ItemID, int UserID, int GroupID, const QString &Title,
                                         const QString &LoginAccount, const QString &LoginPass,
                                         const QString &WebURL, const QString &Note,
                                         const QDateTime &EntryDate, bool Favourite)
{
    return itemCall(&TServerMethodsKDClient::FpiCreateNewCommand, MethodId::piCreateNew, ItemID,
                    UserID, GroupID, Title, LoginAccount, LoginPass, WebURL, Note, EntryDate,
                    Favourite);
}

// First half of a split piCreateNew: it sends the request and returns its number without reading a
// result. ItemID is taken by value because the server's value only arrives with
// piCreateNewReceive. The command field is the one piCreateNew uses, so both write to the same
// slots.
qint64 TServerMethodsKDClient::piCreateNewSend(int ItemID, int UserID, int GroupID,
                                               const QString &Title, const QString &LoginAccount,
                                               const QString &LoginPass, const QString &WebURL,
                                               const QString &Note, const QDateTime &EntryDate,
                                               bool Favourite)
{
    return itemCommand(&TServerMethodsKDClient::FpiCreateNewCommand, MethodId::piCreateNew, ItemID,
                       UserID, GroupID, Title, LoginAccount, LoginPass, WebURL, Note, EntryDate,
                       Favourite)
        .Send();
}

// Second half of the split call; request is the number piCreateNewSend returned. The slots may
// still hold the inputs of the latest send, so the item number and the result are read only after
// Receive, and before the shared command is used again.
bool TServerMethodsKDClient::piCreateNewReceive(qint64 request, int &ItemID)
{
    TDBXCommand &cmd = command(&TServerMethodsKDClient::FpiCreateNewCommand, MethodId::piCreateNew);
    cmd.Receive(request);
    ItemID = value(cmd, 0).GetInt32();
    return value(cmd, 10).GetBoolean();
}

// Has the same parameter layout as piCreateNew and differs only in the command and method used.
bool TServerMethodsKDClient::piEdit(int &ItemID, int UserID, int GroupID, const QString &Title,
                                    const QString &LoginAccount, const QString &LoginPass,
                                    const QString &WebURL, const QString &Note,
                                    const QDateTime &EntryDate, bool Favourite)
{
    return itemCall(&TServerMethodsKDClient::FpiEditCommand, MethodId::piEdit, ItemID, UserID,
                    GroupID, Title, LoginAccount, LoginPass, WebURL, Note, EntryDate, Favourite);
}

bool TServerMethodsKDClient::piDel(int &ItemID, int UserID)
{
    TDBXCommand &cmd = command(&TServerMethodsKDClient::FpiDelCommand, MethodId::piDel);
    value(cmd, 0).SetInt32(ItemID);
    value(cmd, 1).SetInt32(UserID);
    cmd.ExecuteUpdate();
    // Taken over before the result is looked at, so ItemID changes even when the method returns
    // false.
    ItemID = value(cmd, 0).GetInt32();
    return value(cmd, 2).GetBoolean();
}

// Finds or creates the command for a method and prepares it. The field is a pointer to member,
// which lets one routine serve all the command fields. Field and method must belong together: the
// text is set only on creation, so a wrong pair would stay in that field for the proxy's life.
TDBXCommand &TServerMethodsKDClient::command(CommandField field, MethodId method)
{
    std::unique_ptr<TDBXCommand> &slot = this->*field;
    if (!slot) {
        // Throws if the connection has closed, leaving the slot empty so that the next call tries
        // again. The temporary shared pointer keeps the connection alive while the command is
        // created.
        slot = DBXConnection()->CreateCommand();
        slot->SetCommandType(QLatin1StringView(kServerMethodCommandType));
        slot->SetText(methodSpec(method).wireName);
    }
    // A command whose first prepare failed stays in its field and is prepared again.
    slot->Prepare();
    return *slot;
}

// Builds a dataset from the table in one slot. Asking for the reader without instance ownership
// makes this code its owner, so it is wrapped at once, and the dataset takes its remaining rows
// and frees it.
TTableDataSet *TServerMethodsKDClient::tableResult(TDBXCommand &command, int ordinal)
{
    auto dataset = std::make_unique<TTableDataSet>(
        std::unique_ptr<TDBXReader>(value(command, ordinal).GetDBXReader(false)));
    // With ownership on, the command keeps the dataset and the caller only borrows the pointer.
    // Otherwise the caller receives the dataset and must delete it.
    if (InstanceOwner())
        return command.FreeOnExecute(std::move(dataset));
    return dataset.release();
}

// Runs an item method to completion. ItemID is replaced only after the execution succeeded, so an
// error thrown there leaves the caller's value as it was.
bool TServerMethodsKDClient::itemCall(CommandField field, MethodId method, int &ItemID, int UserID,
                                      int GroupID, const QString &Title,
                                      const QString &LoginAccount, const QString &LoginPass,
                                      const QString &WebURL, const QString &Note,
                                      const QDateTime &EntryDate, bool Favourite)
{
    TDBXCommand &cmd = itemCommand(field, method, ItemID, UserID, GroupID, Title, LoginAccount,
                                   LoginPass, WebURL, Note, EntryDate, Favourite);
    cmd.ExecuteUpdate();
    ItemID = value(cmd, 0).GetInt32();
    return value(cmd, 10).GetBoolean();
}

// Fills the ten inputs at 0 to 9 and leaves the running to the caller, which lets itemCall execute
// the command and piCreateNewSend send it. The return value follows at 10. Each input is written
// on every call, so none is left over from an earlier item.
TDBXCommand &TServerMethodsKDClient::itemCommand(CommandField field, MethodId method, int ItemID,
                                                 int UserID, int GroupID, const QString &Title,
                                                 const QString &LoginAccount,
                                                 const QString &LoginPass, const QString &WebURL,
                                                 const QString &Note, const QDateTime &EntryDate,
                                                 bool Favourite)
{
    TDBXCommand &cmd = command(field, method);
    value(cmd, 0).SetInt32(ItemID);
    value(cmd, 1).SetInt32(UserID);
    value(cmd, 2).SetInt32(GroupID);
    value(cmd, 3).SetWideString(Title);
    value(cmd, 4).SetWideString(LoginAccount);
    value(cmd, 5).SetWideString(LoginPass);
    value(cmd, 6).SetWideString(WebURL);
    value(cmd, 7).SetWideString(Note);
    value(cmd, 8).SetAsDateTime(EntryDate);
    value(cmd, 9).SetBoolean(Favourite);
    return cmd;
}
