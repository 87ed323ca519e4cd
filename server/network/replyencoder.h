#pragma once

#include "methodcall.h"
#include "replytable.h"

#include <QByteArray>
#include <QJsonValue>

// Writes the reply to an executed call straight into frame bytes, without a
// JSON document in between. A table result goes out in parts: the reply
// frame carries its columns and first rows, marked "continued", and each
// further frame ({"id", "rows", "continued"}) carries more rows, the last one
// without the mark. No frame grows much beyond the part size, however many
// rows the table has.
class ReplyEncoder
{
public:
    static constexpr qsizetype kDefaultPartBytes = 1024 * 1024;

    explicit ReplyEncoder(qsizetype partBytes = kDefaultPartBytes);

    // Every frame of the reply, one after the other.
    QByteArray encode(const QJsonValue &id, const MethodCall &call);

private:
    void beginFrame();
    void endFrame();
    void writeId(const QJsonValue &id);
    void writeValue(ValueKind kind, const QVariant &value);
    void writeTable(const SharedReplyTable &table);
    void writeRows(const ReplyTable &table, qsizetype *next);

    qsizetype m_partBytes;
    qsizetype m_sizeHint = 0; // the largest reply so far, up to a few parts
    QByteArray m_out;
    qsizetype m_frameStart = 0;
    SharedReplyTable m_continued; // the table whose rows go on in later frames
    qsizetype m_nextRow = 0;
};
