/*
 * Turns one JSON request into a Step: either a finished reply, or a checked MethodCall for the
 * caller to run. handle() picks the operation by its name; prepare stores a method under a new
 * handle, and execute and close find it again through methodOf(), so a prepare has to come first
 * on the same dispatcher. The handle map and the counter are the state that lasts between
 * requests. A refused operation comes back as an error reply and leaves that state as it was.
 */
#include "requestdispatcher.h"

#include "addressgroup.h"
#include "inputlimits.h"
#include "protocol.h"

#include <QJsonArray>

namespace {

// An undefined id is left out of the reply rather than sent as null. With an empty reply object
// the result is the bare success frame, such as {"id":7}.
QJsonObject withId(const QJsonValue &id, QJsonObject reply)
{
    if (!id.isUndefined())
        reply.insert(QLatin1StringView(Wire::kId), id);
    return reply;
}

// Lists the parameters in catalogue order, including those the caller does not send, so an entry's
// index here is the ordinal that execute() names in its errors.
QJsonArray describe(const MethodSpec &methodSpec)
{
    QJsonArray params;
    for (const ParamSpec &param : methodSpec.params)
        params.append(QJsonObject{
            {QLatin1StringView(Wire::kParamName), param.name},
            {QLatin1StringView(Wire::kParamKind), kindName(param.kind)},
            {QLatin1StringView(Wire::kParamDirection), directionName(param.direction)}});
    return params;
}

} // namespace

RequestDispatcher::RequestDispatcher(const QHostAddress &peer)
    : m_peer(peer.toString())
    , m_peerGroup(AddressGroup::of(peer))
{
}

QJsonObject RequestDispatcher::errorReply(const QJsonValue &id, const QString &text)
{
    return withId(id, QJsonObject{{QLatin1StringView(Wire::kError), text}});
}

std::optional<QString> RequestDispatcher::idProblem(const QJsonObject &request)
{
    const QJsonValue id = request.value(QLatin1StringView(Wire::kId));
    // The size counts UTF-8 bytes, not characters: 32 two-byte letters fit into 64 bytes, 33 do
    // not. A missing id passes, while null, booleans, arrays and objects do not.
    if (id.isUndefined() || id.isDouble() ||
        (id.isString() && id.toString().toUtf8().size() <= kMaxIdBytes))
        return std::nullopt;
    return QStringLiteral("\"id\" must be a number or a text of at most %1 bytes").arg(kMaxIdBytes);
}

RequestDispatcher::Step RequestDispatcher::handle(const QJsonObject &request)
{
    // Read before the operation is looked at, so that even a request without one gets its id back
    // with the error.
    const QJsonValue id = request.value(QLatin1StringView(Wire::kId));
    const QJsonValue op = request.value(QLatin1StringView(Wire::kOp));
    if (!op.isString())
        return {errorReply(id, QStringLiteral("the request has no \"op\" text")), {}, id};
    const QString name = op.toString();
    if (name == QLatin1StringView(Wire::kOpPing))
        return {withId(id, {}), {}, id};
    if (name == QLatin1StringView(Wire::kOpPrepare))
        return prepare(id, request);
    if (name == QLatin1StringView(Wire::kOpExecute))
        return execute(id, request);
    if (name == QLatin1StringView(Wire::kOpClose))
        return close(id, request);
    if (name == QLatin1StringView(Wire::kOpLogout))
        return logout(id, request);
    return {errorReply(id, QStringLiteral("unknown operation \"%1\"").arg(name)), {}, id};
}

std::optional<RequestDispatcher::Step>
RequestDispatcher::overlongCall(const RequestSkim::Result &skim)
{
    // Only an execute changes nothing here, so only it may be looked at
    // twice.
    if (skim.longTexts.size() != 1 ||
        skim.message.value(QLatin1StringView(Wire::kOp)).toString() !=
            QLatin1StringView(Wire::kOpExecute) ||
        idProblem(skim.message))
        return std::nullopt;
    // Runs the usual checks of handle, session and value count, with the long text still standing
    // in as an empty one. A failed check drops the step, and the request is then judged on its
    // full text.
    Step step = execute(skim.message.value(QLatin1StringView(Wire::kId)), skim.message);
    if (!step.call)
        return std::nullopt;
    const std::optional<InputLimits::Ceiling> ceiling =
        InputLimits::ceilingOf(step.call->method->id);
    if (!ceiling)
        return std::nullopt;
    const qsizetype ordinal = step.call->method->ordinalOf(QString::fromLatin1(ceiling->param));
    const auto longText = skim.longTexts.constBegin();
    // The long text must be the limited parameter itself and over its limit; one of exactly the
    // limit's length is not refused here.
    if (longText.key() != ordinal || longText.value() <= ceiling->limit)
        return std::nullopt;
    step.call->values[ordinal] = QString(ceiling->limit + 1, u'x');
    return step;
}

RequestDispatcher::Step RequestDispatcher::prepare(const QJsonValue &id, const QJsonObject &request)
{
    const QJsonValue type = request.value(QLatin1StringView(Wire::kType));
    if (type.toString() != QLatin1StringView(kServerMethodCommandType))
        return {
            errorReply(id, QStringLiteral("unknown command type \"%1\"; expected \"%2\"")
                               .arg(type.toString(), QLatin1StringView(kServerMethodCommandType))),
            {},
            id};
    const QString text = request.value(QLatin1StringView(Wire::kText)).toString();
    const MethodSpec *methodSpec = findMethod(text);
    if (!methodSpec)
        return {errorReply(id, QStringLiteral("unknown method \"%1\"").arg(text)), {}, id};
    // Tested before the counter and the map change: with 1024 handles open the next prepare is
    // refused until a close makes room.
    if (m_handles.size() >= kMaxHandles)
        return {errorReply(id, QStringLiteral("too many open handles (at most %1); close some")
                                   .arg(kMaxHandles)),
                {},
                id};
    // Numbers go up from 1 and a close does not give them back, so a late request with a closed
    // handle gets an error rather than another method.
    const int handle = m_nextHandle++;
    m_handles.insert(handle, methodSpec);
    return {withId(id, QJsonObject{{QLatin1StringView(Wire::kHandle), handle},
                                   {QLatin1StringView(Wire::kParams), describe(*methodSpec)}}),
            {},
            id};
}

const MethodSpec *RequestDispatcher::methodOf(const QJsonObject &request, QString *error) const
{
    const QJsonValue handle = request.value(QLatin1StringView(Wire::kHandle));
    const int number = handle.toInt(0);
    // toInt(0) yields 0 for a fraction, so 1.5 fails the comparison, and the text "1" fails
    // isDouble(). A plain 0 gets through and ends as an unknown handle, since numbers start at 1.
    if (!handle.isDouble() || handle.toDouble() != number) {
        *error = QStringLiteral("the request needs an integer \"handle\"");
        return nullptr;
    }
    const MethodSpec *methodSpec = m_handles.value(number);
    if (!methodSpec)
        *error = QStringLiteral("unknown handle %1").arg(number);
    return methodSpec;
}

RequestDispatcher::Step RequestDispatcher::execute(const QJsonValue &id, const QJsonObject &request)
{
    QString error;
    const MethodSpec *methodSpec = methodOf(request, &error);
    if (!methodSpec)
        return {errorReply(id, error), {}, id};
    const QJsonValue valuesJson = request.value(QLatin1StringView(Wire::kValues));
    const QJsonValue session = request.value(QLatin1StringView(Wire::kSession));
    if (!valuesJson.isArray())
        return {errorReply(id, QStringLiteral("execute needs a \"values\" array")), {}, id};
    if (!session.isUndefined() && !session.isNull() && !session.isString())
        return {errorReply(id, QStringLiteral("\"session\" must be a text")), {}, id};
    const QJsonArray values = valuesJson.toArray();
    // Too many values are refused just as too few are, before one of them is decoded.
    if (values.size() != methodSpec->sentCount())
        return {errorReply(id, QStringLiteral("%1 takes %2 values, got %3")
                                   .arg(methodSpec->wireName)
                                   .arg(methodSpec->sentCount())
                                   .arg(values.size())),
                {},
                id};

    MethodCall call;
    call.method = methodSpec;
    // A missing or null session becomes an empty text; whether the method needs a session is not
    // decided in this class.
    call.session = session.toString();
    call.peer = m_peer;
    call.peerGroup = m_peerGroup;
    call.values.reserve(methodSpec->params.size());
    for (qsizetype i = 0; i < methodSpec->params.size(); ++i) {
        const ParamSpec &param = methodSpec->params[i];
        if (!param.sentByCaller()) {
            // An empty place is kept for a parameter the caller does not send, so that call.values
            // stays in step with methodSpec->params and one ordinal indexes both. overlongCall()
            // relies on this when it swaps its text in.
            call.values.append(QVariant());
            continue;
        }
        const auto value = decodeValue(param.kind, values[i], &error);
        if (!value)
            return {errorReply(id, QStringLiteral("parameter %1 (ordinal %2) of %3: %4")
                                       .arg(param.name)
                                       .arg(i)
                                       .arg(methodSpec->wireName, error)),
                    {},
                    id};
        call.values.append(*value);
    }
    // The empty reply is not meant for sending; the filled call tells the caller to run it first.
    return {{}, std::move(call), id};
}

RequestDispatcher::Step RequestDispatcher::close(const QJsonValue &id, const QJsonObject &request)
{
    QString error;
    const MethodSpec *methodSpec = methodOf(request, &error);
    if (!methodSpec)
        return {errorReply(id, error), {}, id};
    // methodOf() has shown the handle to be a whole number that is in the map, so toInt() gives
    // that same number here.
    m_handles.remove(request.value(QLatin1StringView(Wire::kHandle)).toInt());
    return {withId(id, {}), {}, id};
}

// Ends nothing itself: the token leaves in Step::logout, which is set even when no session was
// given, then holding an empty text.
RequestDispatcher::Step RequestDispatcher::logout(const QJsonValue &id, const QJsonObject &request)
{
    const QJsonValue session = request.value(QLatin1StringView(Wire::kSession));
    if (!session.isUndefined() && !session.isNull() && !session.isString())
        return {errorReply(id, QStringLiteral("\"session\" must be a text")), {}, id};
    // Answered alike whether the token was live, expired or never issued.
    return {withId(id, {}), {}, id, session.toString()};
}
