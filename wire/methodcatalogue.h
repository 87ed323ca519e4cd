#pragma once

#include "wirevalue.h"

#include <QList>
#include <QString>

enum class ParamDirection { In, InOut, Result };

QString directionName(ParamDirection direction);
std::optional<ParamDirection> directionFromName(const QString &name);

struct ParamSpec
{
    QString name;
    ValueKind kind = ValueKind::Text;
    ParamDirection direction = ParamDirection::In;

    bool sentByCaller() const { return direction != ParamDirection::Result; }
    bool returnedToCaller() const { return direction != ParamDirection::In; }
    friend bool operator==(const ParamSpec &, const ParamSpec &) = default;
};

// Every method of the server class, in catalogue order. Client and server
// name a method by this identifier, so a misspelt one does not compile.
enum class MethodId {
    DSServerModuleCreate,
    EchoString,
    ReverseString,
    getCountries,
    getUserTypes,
    AccountLogin,
    AccountEmailPW,
    AccountCreateNew,
    AccountVerify,
    AccountChangePW,
    AccountResetPW_req,
    AccountResetPW,
    piGetList,
    piCreateNew,
    piEdit,
    piDel,
};
inline constexpr int kMethodCount = static_cast<int>(MethodId::piDel) + 1;

// One remote method: its wire name and its parameters in ordinal order, the
// result (named "ReturnParameter") last.
struct MethodSpec
{
    MethodId id = MethodId::DSServerModuleCreate;
    QString wireName;
    QList<ParamSpec> params;

    QString shortName() const;                     // the part after "TServerMethodsKD."
    int ordinalOf(const QString &paramName) const; // -1 when absent; ignores letter case
    qsizetype sentCount() const;                   // in and in-out parameters
};

inline constexpr char kServerMethodCommandType[] = "DataSnap.ServerMethod";
inline constexpr char kServerClassName[] = "TServerMethodsKD";
inline constexpr char kResultParamName[] = "ReturnParameter";

// Every method of the server class, in catalogue order.
const QList<MethodSpec> &methodCatalogue();
// The method with this wire name ("TServerMethodsKD.piGetList"), or null.
const MethodSpec *findMethod(const QString &wireName);
const MethodSpec &methodSpec(MethodId id);
