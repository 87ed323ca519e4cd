#pragma once

#include "methodcall.h"
#include "replytable.h"

#include <QByteArray>
#include <QJsonValue>
#include <functional>

class LargeBuffers;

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
    // A part passes its size by at most its last row and the frame's end;
    // the longest row (ten thousand escaped characters of a note) is less.
    static constexpr qsizetype kPartSlackBytes = 128 * 1024;

    // Takes each frame of a reply as soon as it is written, in order; false
    // drops the rest of the reply (its client is gone).
    using FrameSink = std::function<bool(QByteArray frame)>;

    // Frames of a part's size are written into buffers taken from `buffers`
    // when given, so that their pages are not faulted in afresh each time;
    // the receiver gives them back.
    explicit ReplyEncoder(LargeBuffers *buffers = nullptr, qsizetype partBytes = kDefaultPartBytes);

    void encode(const QJsonValue &id, const MethodCall &call, const FrameSink &sink);

private:
    void beginFrame();
    bool endFrame(const FrameSink &sink);
    void writeId(const QJsonValue &id);
    void writeValue(ValueKind kind, const QVariant &value);
    void writeTable(const SharedReplyTable &table);
    void writeRows(ReplyTable &table, qsizetype *next);

    LargeBuffers *m_buffers;
    qsizetype m_partBytes;
    qsizetype m_sizeHint = 0; // the largest frame so far, up to a part
    QByteArray m_out;
    SharedReplyTable m_continued; // the table whose rows go on in later frames
    qsizetype m_nextRow = 0;
};
