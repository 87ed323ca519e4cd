#pragma once

#include "methodcall.h"
#include "requestskim.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <optional>

// The request layer of one connection: prepare, execute, close and ping,
// the connection's handles, and the checks of kinds and counts against the
// method catalogue. Executing a method is left to the caller.
class RequestDispatcher
{
public:
    static constexpr int kMaxHandles = 1024;

    struct Step
    {
        QJsonObject reply;              // answer at once, or
        std::optional<MethodCall> call; // execute this, then answer with a ReplyEncoder
        QJsonValue id;
        std::optional<QString> logout{}; // end this session, then answer with reply
    };

    explicit RequestDispatcher(const QHostAddress &peer);

    Step handle(const QJsonObject &request);
    // A call read by RequestSkim whose one long text passes its method's
    // ceiling, with a stand-in text one unit longer than the ceiling: the
    // method refuses it as it would refuse the whole text. Nothing for any
    // other request, which then takes the full parse.
    std::optional<Step> overlongCall(const RequestSkim::Result &skim);
    static QJsonObject errorReply(const QJsonValue &id, const QString &text);
    // Why the request's "id" cannot be echoed, if it cannot: every reply
    // frame carries it, so it is a number or a short text.
    static std::optional<QString> idProblem(const QJsonObject &request);
    static constexpr qsizetype kMaxIdBytes = 64;

private:
    Step prepare(const QJsonValue &id, const QJsonObject &request);
    Step execute(const QJsonValue &id, const QJsonObject &request);
    Step close(const QJsonValue &id, const QJsonObject &request);
    Step logout(const QJsonValue &id, const QJsonObject &request);
    const MethodSpec *methodOf(const QJsonObject &request, QString *error) const;

    QString m_peer;
    QString m_peerGroup;
    QHash<int, const MethodSpec *> m_handles;
    int m_nextHandle = 1;
};
