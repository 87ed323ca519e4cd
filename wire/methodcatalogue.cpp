/*
 * Describes the server's methods as data: wire name, parameters in order, and each parameter's
 * kind and direction. The small helpers build the entries, buildCatalogue() lists them, and
 * methodCatalogue() holds the one list that the lookups share. methodSpec() goes by position and
 * findMethod() by wire name, so an entry's place in the list matters as much as its text.
 */
#include "methodcatalogue.h"

namespace {

ParamSpec in(const char *name, ValueKind kind)
{
    return {QString::fromLatin1(name), kind, ParamDirection::In};
}

ParamSpec inOut(const char *name, ValueKind kind)
{
    return {QString::fromLatin1(name), kind, ParamDirection::InOut};
}

// The result is an ordinary last entry in the parameter list under one shared name, so it has a
// position like the others.
ParamSpec result(ValueKind kind)
{
    return {QString::fromLatin1(kResultParamName), kind, ParamDirection::Result};
}

// Joins class and method name with a dot; findMethod() compares against this whole text.
MethodSpec method(MethodId id, const char *name, QList<ParamSpec> params)
{
    return {id, QString::fromLatin1(kServerClassName) + u'.' + QString::fromLatin1(name),
            std::move(params)};
}

// The method's name is its identifier's spelling.
#define KELDRONA_METHOD(name, ...) method(MethodId::name, #name, __VA_ARGS__)

// Entries must stand in the order of MethodId's values, because methodSpec() uses the id as an
// index. An entry added or moved here without the same change in the enum makes ids return another
// method's parameters.
QList<MethodSpec> buildCatalogue()
{
    using K = ValueKind;
    // Shared by piCreateNew and piEdit, so a change here alters both calls. GroupID and Favourite
    // are Integer and Boolean here, whereas the rows described by ItemColumn::columns() have them
    // as Text.
    const QList<ParamSpec> itemParams = {
        inOut("ItemID", K::Integer), in("UserID", K::Integer),    in("GroupID", K::Integer),
        in("Title", K::Text),        in("LoginAccount", K::Text), in("LoginPass", K::Text),
        in("WebURL", K::Text),       in("Note", K::Text),         in("EntryDate", K::DateTime),
        in("Favourite", K::Boolean), result(K::Boolean)};
    return {
        KELDRONA_METHOD(DSServerModuleCreate, {in("Sender", K::Json)}),
        KELDRONA_METHOD(EchoString, {in("Value", K::Text), result(K::Text)}),
        KELDRONA_METHOD(ReverseString, {in("Value", K::Text), result(K::Text)}),
        KELDRONA_METHOD(getCountries, {result(K::Table)}),
        KELDRONA_METHOD(getUserTypes, {result(K::Table)}),
        KELDRONA_METHOD(AccountLogin, {in("uid", K::Text), in("pwd", K::Text), result(K::Table)}),
        KELDRONA_METHOD(AccountEmailPW, {in("uid", K::Text), result(K::Boolean)}),
        KELDRONA_METHOD(AccountCreateNew, {in("Company", K::Text),
                                           in("Title", K::Text),
                                           in("FirstName", K::Text),
                                           in("LastName", K::Text),
                                           in("LoginEmail", K::Text),
                                           in("LoginPWD", K::Text),
                                           in("Mobile", K::Text),
                                           in("Phone", K::Text),
                                           in("AddressLine1", K::Text),
                                           in("AddressLine2", K::Text),
                                           in("City", K::Text),
                                           in("County", K::Text),
                                           in("PostCode", K::Text),
                                           in("Country", K::Text),
                                           in("UserTypeID", K::Integer),
                                           inOut("UserCreated", K::Boolean),
                                           inOut("ExistingUser", K::Boolean),
                                           inOut("UserID", K::Integer),
                                           inOut("VCode", K::Text),
                                           result(K::Boolean)}),
        KELDRONA_METHOD(AccountVerify, {in("LoginEmail", K::Text), in("LoginPWD", K::Text),
                                        in("VCode", K::Text), result(K::Boolean)}),
        KELDRONA_METHOD(AccountChangePW,
                        {in("UserID", K::Integer), in("LoginEmail", K::Text),
                         in("LoginPWD", K::Text), in("NewPW", K::Text), result(K::Boolean)}),
        KELDRONA_METHOD(AccountResetPW_req, {in("LoginEmail", K::Text), result(K::Boolean)}),
        KELDRONA_METHOD(AccountResetPW, {in("LoginEmail", K::Text), in("pwResetVCode", K::Text),
                                         in("newPW", K::Text), result(K::Boolean)}),
        KELDRONA_METHOD(piGetList, {in("UserID", K::Integer), result(K::Table)}),
        KELDRONA_METHOD(piCreateNew, itemParams),
        KELDRONA_METHOD(piEdit, itemParams),
        KELDRONA_METHOD(
            piDel, {inOut("ItemID", K::Integer), in("UserID", K::Integer), result(K::Boolean)}),
    };
}
#undef KELDRONA_METHOD

} // namespace

QString directionName(ParamDirection direction)
{
    switch (direction) {
    case ParamDirection::In:
        return QStringLiteral("in");
    case ParamDirection::InOut:
        return QStringLiteral("inout");
    case ParamDirection::Result:
        return QStringLiteral("result");
    }
    // Reached only by a value outside the three enumerators, which gives an empty name.
    return {};
}

// Compares against directionName(), so the spellings exist in one place. Case matters, and an
// unknown name gives nothing. A new direction has to be added to this list as well as to the
// switch.
std::optional<ParamDirection> directionFromName(const QString &name)
{
    for (ParamDirection direction :
         {ParamDirection::In, ParamDirection::InOut, ParamDirection::Result})
        if (name == directionName(direction))
            return direction;
    return std::nullopt;
}

// Takes everything after the first dot, so the class name itself must not contain one. A name
// without a dot gives an empty text.
QString MethodSpec::shortName() const
{
    return wireName.section(u'.', 1);
}

// Ignores case and returns the first match, counted from 0: for piDel, "userid" gives 1. An
// unknown name gives -1, which callers must test before using it as an index.
int MethodSpec::ordinalOf(const QString &paramName) const
{
    for (qsizetype i = 0; i < params.size(); ++i)
        if (params[i].name.compare(paramName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Counted from the directions at each call, so it follows the parameter list without a number to
// maintain.
qsizetype MethodSpec::sentCount() const
{
    return std::count_if(params.cbegin(), params.cend(),
                         [](const ParamSpec &param) { return param.sentByCaller(); });
}

const QList<MethodSpec> &methodCatalogue()
{
    // Built on the first call, which the language makes safe against several threads arriving at
    // once. The list is const and lives until the program ends, so references and pointers into it
    // stay valid.
    static const QList<MethodSpec> catalogue = buildCatalogue();
    return catalogue;
}

// A plain index without a search; id must be one that has an entry in the catalogue.
const MethodSpec &methodSpec(MethodId id)
{
    return methodCatalogue()[static_cast<qsizetype>(id)];
}

// Needs the full name with its class, in exact case, unlike ordinalOf(). An unknown name gives
// null; otherwise the pointer leads into the shared catalogue and is not the caller's to delete.
const MethodSpec *findMethod(const QString &wireName)
{
    for (const MethodSpec &method : methodCatalogue())
        if (method.wireName == wireName)
            return &method;
    return nullptr;
}
