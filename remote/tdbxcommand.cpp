/*
 * Prepares a command on the server, sends its parameter values and stores the returned ones.
 * Prepare obtains the handle and the parameter list; after that a run is either one ExecuteUpdate
 * or a Send followed by a Receive, with the same request and the same reading of the reply. The
 * handle marks the prepared state, and changing the type or text gives it up. The connection is
 * held weakly, so it is looked up anew for each use.
 */
#include "tdbxcommand.h"

#include "jsonscanner.h"
#include "protocol.h"
#include "tdbxconnection.h"
#include "tdbxerror.h"

#include <QJsonObject>

namespace {

// Keeps the server's order, because values are later matched to parameters by position alone. One
// unusable entry rejects the whole list.
QList<ParamSpec> paramsFromReply(const QJsonArray &params, const QString &peer, const QString &text)
{
    QList<ParamSpec> specs;
    for (const QJsonValue entry : params) {
        const QJsonObject param = entry.toObject();
        const QString name = param.value(QLatin1StringView(Wire::kParamName)).toString();
        const auto kind = kindFromName(param.value(QLatin1StringView(Wire::kParamKind)).toString());
        const auto direction =
            directionFromName(param.value(QLatin1StringView(Wire::kParamDirection)).toString());
        if (name.isEmpty() || !kind || !direction)
            throw TDBXError(
                QStringLiteral("The server at %1 sent an unusable parameter list for %2")
                    .arg(peer, text));
        specs.append({name, *kind, *direction});
    }
    return specs;
}

} // namespace

TDBXCommand::TDBXCommand(std::weak_ptr<TDBXConnection> connection)
    : m_connection(std::move(connection))
{
    // Kept as a copy so that errors can still name the server once the connection is gone.
    if (const auto open = m_connection.lock())
        m_peer = open->Peer();
}

TDBXCommand::~TDBXCommand()
{
    unprepare();
}

void TDBXCommand::SetCommandType(const QString &type)
{
    // The handle and parameters belong to the old type and text, so Prepare must be called again,
    // even when the same value is set.
    unprepare();
    m_commandType = type;
}

void TDBXCommand::SetText(const QString &text)
{
    unprepare();
    m_text = text;
}

void TDBXCommand::Prepare()
{
    // A repeated call sends nothing and leaves the parameter values as they are.
    if (Prepared())
        return;
    const QJsonObject reply =
        connection()->Request({{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPrepare)},
                               {QLatin1StringView(Wire::kType), m_commandType},
                               {QLatin1StringView(Wire::kText), m_text}});
    const QJsonValue handle = reply.value(QLatin1StringView(Wire::kHandle));
    const QJsonValue params = reply.value(QLatin1StringView(Wire::kParams));
    if (!handle.isDouble() || !params.isArray())
        throw TDBXError(QStringLiteral("The server at %1 sent no handle or parameter list for %2")
                            .arg(m_peer, m_text));
    // Reading the list can throw, so the handle is stored last: after a failure the command still
    // counts as unprepared.
    m_parameters = TDBXParameterList(paramsFromReply(params.toArray(), m_peer, m_text), m_text);
    m_handle = handle.toInteger();
}

TDBXParameterList &TDBXCommand::Parameters()
{
    requirePrepared();
    return m_parameters;
}

void TDBXCommand::ExecuteUpdate()
{
    requirePrepared();
    m_freeOnExecute.clear();
    const ReplyFrame reply = connection()->RequestFrame(executeRequest());
    takeReturnedValues(reply.values());
}

// The returned number is what Receive needs to pick up the reply. The command must stay prepared
// in between, as Receive checks the reply against the current parameter list.
qint64 TDBXCommand::Send()
{
    requirePrepared();
    m_freeOnExecute.clear();
    return connection()->Send(executeRequest());
}

void TDBXCommand::Receive(qint64 request)
{
    requirePrepared();
    const ReplyFrame reply = connection()->Receive(request);
    takeReturnedValues(reply.values());
}

// Dereferences the handle, so callers must have passed requirePrepared first.
QJsonObject TDBXCommand::executeRequest() const
{
    return {{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpExecute)},
            {QLatin1StringView(Wire::kHandle), *m_handle},
            {QLatin1StringView(Wire::kValues), sentValues()}};
}

// The shared pointer keeps the connection object alive for the length of the caller's request,
// even if its owner lets go meanwhile.
std::shared_ptr<TDBXConnection> TDBXCommand::connection() const
{
    auto open = m_connection.lock();
    if (!open || !open->IsOpen())
        throw TDBXError::ConnectionClosed(m_peer);
    return open;
}

void TDBXCommand::requirePrepared() const
{
    if (!Prepared())
        throw TDBXError(QStringLiteral("The command %1 is not prepared").arg(m_text));
}

// Also runs from the destructor, so it locks the connection itself instead of calling
// connection(), which throws when the connection is closed. When the connection object is gone,
// only the local state is cleared.
void TDBXCommand::unprepare() noexcept
{
    if (!m_handle)
        return;
    // Handles also die with the connection; freeing early keeps a long-lived
    // connection from piling them up on the server.
    if (const auto open = m_connection.lock())
        open->Post({{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpClose)},
                    {QLatin1StringView(Wire::kHandle), *m_handle}});
    m_handle.reset();
    m_parameters = TDBXParameterList();
}

// Result parameters are left out here, while the reply must hold a value for each parameter. With
// one In, one Out and one Result parameter, two values are sent and three are expected back.
QJsonArray TDBXCommand::sentValues() const
{
    QJsonArray values;
    for (int i = 0; i < m_parameters.Count(); ++i)
        if (const TDBXParameter *param = m_parameters[i];
            param->ParameterDirection() != ParamDirection::Result)
            values.append(param->Value().ToWire());
    return values;
}

void TDBXCommand::takeReturnedValues(QByteArrayView valuesJson)
{
    // The texts are views into valuesJson, which must outlive this call. Their number is checked
    // before any parameter is changed.
    const QList<QByteArrayView> values = valueTexts(valuesJson);
    if (values.size() != m_parameters.Count())
        throw TDBXError(
            QStringLiteral("The server at %1 returned %2 values for the %3 parameters of %4")
                .arg(m_peer)
                .arg(values.size())
                .arg(m_parameters.Count())
                .arg(m_text));
    // The reply also has a place for In parameters, which is skipped so that the indexes stay
    // aligned. When FromWire answers true, the remaining rows are read at once, before the next
    // parameter's value.
    for (int i = 0; i < m_parameters.Count(); ++i)
        if (TDBXParameter *param = m_parameters[i];
            param->ParameterDirection() != ParamDirection::In && param->Value().FromWire(values[i]))
            takeRemainingRows(param->Value());
}

QList<QByteArrayView> TDBXCommand::valueTexts(QByteArrayView valuesJson) const
{
    // Each value's text, for its parameter to read as its kind says.
    QList<QByteArrayView> values;
    JsonScanner scanner(valuesJson);
    // An empty text counts as no values, which fits a command without parameters. The second
    // bracket test handles "[]", where the loop would otherwise look for a value.
    if (!valuesJson.isEmpty() && scanner.expect('[') && !scanner.take(']')) {
        do {
            if (const std::optional<QByteArrayView> value = scanner.skipValue())
                values.append(*value);
        } while (scanner.take(','));
        scanner.expect(']');
    }
    // Failures inside the loop are not handled there; the scanner remembers them and they are
    // judged once, here.
    if (scanner.failed())
        throw TDBXError(QStringLiteral("The server at %1 sent unreadable values for %2: %3")
                            .arg(m_peer, m_text, scanner.error()));
    return values;
}

void TDBXCommand::takeRemainingRows(TDBXValue &table)
{
    const std::shared_ptr<TDBXConnection> open = connection();
    bool more = true;
    while (more) {
        // Each part is decoded as it arrives, while the server sends the
        // next, and let go before the next is read.
        const ReplyFrame part = open->NextPart();
        // Read before the rows are appended, because the table is told with the same call whether
        // this part is the last.
        more = part.continued();
        table.AppendRowsFromWire(part.rows(), !more);
    }
}
