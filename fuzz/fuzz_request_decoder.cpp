// The request decoder on any JSON: a connection that has prepared every
// method of the catalogue (handles 1 to 16 in catalogue order) takes one
// request, or each object of an array of requests. A request that reaches a
// method call must carry one value of the right type per parameter, and
// every answer must make a frame that reads back.
#include "framecodec.h"
#include "fuzzcheck.h"
#include "replyencoder.h"
#include "requestdispatcher.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

namespace {

bool holdsKind(const QVariant &value, ValueKind kind)
{
    switch (kind) {
    case ValueKind::Text:
        return value.typeId() == QMetaType::QString;
    case ValueKind::Integer:
        return value.typeId() == QMetaType::Int;
    case ValueKind::Boolean:
        return value.typeId() == QMetaType::Bool;
    case ValueKind::DateTime:
        return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
    case ValueKind::Table:
        return value.canConvert<WireTable>();
    case ValueKind::Json:
        return value.typeId() == QMetaType::QJsonValue;
    }
    return false;
}

void checkCall(const MethodCall &call)
{
    fuzzCheck(call.method != nullptr, "a call names its method");
    fuzzCheck(call.values.size() == call.method->params.size(), "one value per parameter");
    for (qsizetype i = 0; i < call.values.size(); ++i) {
        const ParamSpec &param = call.method->params[i];
        fuzzCheck(param.sentByCaller() ? holdsKind(call.values[i], param.kind)
                                       : call.values[i].isNull(),
                  "each value has its parameter's kind");
    }
}

void checkAnswerFrames(const QJsonObject &reply)
{
    FrameReader reader;
    reader.append(encodeFrame(reply));
    QJsonObject readBack;
    fuzzCheck(reader.next(&readBack) == FrameReader::Status::Frame && readBack == reply,
              "an answer makes a frame that reads back");
}

void checkEncodedReply(const QJsonValue &id, const MethodCall &call)
{
    FrameReader reader;
    ReplyEncoder().encode(id, call, [&reader](const QByteArray &frame) {
        reader.append(frame);
        return true;
    });
    QJsonObject readBack;
    fuzzCheck(reader.next(&readBack) == FrameReader::Status::Frame &&
                  readBack.value(QStringLiteral("id")) == id &&
                  readBack.value(QStringLiteral("values")).toArray().size() ==
                      call.method->params.size(),
              "an answer makes a frame that reads back");
    fuzzCheck(reader.next(&readBack) == FrameReader::Status::NeedMore,
              "a call that returns no table answers in one frame");
}

void serve(RequestDispatcher &dispatcher, const QJsonObject &request)
{
    RequestDispatcher::Step step = dispatcher.handle(request);
    if (!step.call) {
        checkAnswerFrames(step.reply);
        return;
    }
    checkCall(*step.call);
    // Answer as a method that changes nothing would.
    checkEncodedReply(step.id, *step.call);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (document.isNull())
        return 0;

    RequestDispatcher dispatcher((QHostAddress(QHostAddress::LocalHost)));
    for (const MethodSpec &method : methodCatalogue())
        dispatcher.handle(QJsonObject{
            {"op", "prepare"}, {"type", kServerMethodCommandType}, {"text", method.wireName}});

    if (document.isObject()) {
        serve(dispatcher, document.object());
        return 0;
    }
    for (const QJsonValue &request : document.array())
        serve(dispatcher, request.toObject());
    return 0;
}
