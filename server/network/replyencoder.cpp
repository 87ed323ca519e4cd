/*
 * Writes a method's outcome as one or more length-prefixed JSON frames, each built in m_out and
 * passed to the sink as soon as it is complete. encode() writes the first frame with the error or
 * all values; if a table in it outgrows the part size, writeTable() leaves the table and its next
 * row in m_continued and m_nextRow, and encode() sends the remaining rows in further frames under
 * the same id. The sink's result decides whether to go on, so a refused frame ends the reply.
 */
#include "replyencoder.h"

#include "framecodec.h"
#include "jsonwriter.h"
#include "largebuffers.h"
#include "protocol.h"
#include "wiretablerows.h"

#include <QtEndian>
#include <algorithm>

namespace {
const QVariant kNoValue;
} // namespace

ReplyEncoder::ReplyEncoder(LargeBuffers *buffers, qsizetype partBytes)
    : m_buffers(buffers)
    , m_partBytes(partBytes)
{
}

void ReplyEncoder::encode(const QJsonValue &id, const MethodCall &call, const FrameSink &sink)
{
    m_continued.reset();
    beginFrame();
    writeId(id);
    if (!call.error.isEmpty()) {
        m_out.append("\"error\":");
        JsonWriter::appendString(m_out, call.error);
        if (!call.errorCode.isEmpty()) {
            m_out.append(",\"code\":");
            JsonWriter::appendString(m_out, call.errorCode);
        }
        m_out.append('}');
        endFrame(sink);
        return;
    }
    m_out.append("\"values\":[");
    // Every parameter keeps its position, with null for those not returned; a values list shorter
    // than the parameters is filled up with kNoValue.
    for (qsizetype i = 0; i < call.method->params.size(); ++i) {
        if (i > 0)
            m_out.append(',');
        const ParamSpec &param = call.method->params[i];
        if (param.returnedToCaller())
            writeValue(param.kind, i < call.values.size() ? call.values[i] : kNoValue);
        else
            m_out.append("null");
    }
    m_out.append(']');
    if (!call.newSession.isEmpty()) {
        m_out.append(",\"session\":");
        JsonWriter::appendString(m_out, call.newSession);
    }
    m_out.append('}');
    // Each part leaves before the next is written, so that its client reads
    // it meanwhile.
    bool wanted = endFrame(sink);
    // The first frame and each middle one carry "continued":true, and the last lacks it, which is
    // how the end of the table is told.
    while (m_continued && wanted) {
        beginFrame();
        writeId(id);
        m_out.append("\"rows\":[");
        writeRows(*m_continued, &m_nextRow);
        m_out.append(']');
        if (m_continued->hasRowFrom(m_nextRow))
            m_out.append(",\"continued\":true");
        else
            m_continued.reset();
        m_out.append('}');
        wanted = endFrame(sink);
    }
    // Lets go of the table also when the sink refused a frame midway.
    m_continued.reset();
}

// Sized for a frame like the largest so far: a kept buffer for one of a
// part's size.
void ReplyEncoder::beginFrame()
{
    if (m_buffers && m_sizeHint > LargeBuffers::kSmallestKeptBytes)
        m_out = m_buffers->take(m_sizeHint);
    else
        m_out.reserve(m_sizeHint);
    // Holds the place of the length, which endFrame() fills in once the text is complete, so
    // nothing has to be moved.
    m_out.append(kFrameHeaderBytes, '\0');
    m_out.append('{');
}

bool ReplyEncoder::endFrame(const FrameSink &sink)
{
    const auto length = static_cast<quint32>(m_out.size() - kFrameHeaderBytes);
    qToBigEndian(length, m_out.data());
    // The hint never shrinks, but is capped near the part size, so that one oversized frame does
    // not make every later one reserve as much.
    m_sizeHint = std::max(m_sizeHint, std::min(m_out.size(), m_partBytes + kPartSlackBytes));
    // Moves the frame out and leaves m_out empty for the next one, so the encoder holds no second
    // copy of it.
    return sink(std::exchange(m_out, {}));
}

void ReplyEncoder::writeValue(ValueKind kind, const QVariant &value)
{
    if (kind != ValueKind::Table) {
        JsonWriter::appendValue(m_out, kind, value);
        return;
    }
    // A table comes either as a shared ReplyTable, used as it is, or as a plain WireTable, wrapped
    // here so that both take the same path and can outlive this call in m_continued.
    if (value.metaType() == QMetaType::fromType<SharedReplyTable>())
        writeTable(value.value<SharedReplyTable>());
    else
        writeTable(std::make_shared<WireTableRows>(value.value<WireTable>()));
}

void ReplyEncoder::writeTable(const SharedReplyTable &table)
{
    m_out.append("{\"columns\":[");
    const QList<WireColumn> &columns = table->columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        m_out.append(i > 0 ? ",{\"name\":" : "{\"name\":");
        JsonWriter::appendString(m_out, columns[i].name);
        m_out.append(",\"kind\":");
        JsonWriter::appendString(m_out, kindName(columns[i].kind));
        m_out.append('}');
    }
    m_out.append("],\"rows\":[");
    qsizetype next = 0;
    writeRows(*table, &next);
    m_out.append(']');
    // One table per reply may go on in later frames; the catalogue has no
    // method with two.
    if (table->hasRowFrom(next)) {
        m_out.append(",\"continued\":true");
        m_continued = table;
        m_nextRow = next;
    }
    m_out.append('}');
}

// A row left out leaves no trace: the frames are those of the table
// without it.
void ReplyEncoder::writeRows(ReplyTable &table, qsizetype *next)
{
    // While one table waits to be continued, another in the same reply is written whole, as there
    // is only one place to remember a next row.
    const bool mayContinue = !m_continued || m_continued.get() == &table;
    bool written = false;
    while (*next < table.rowCount()) {
        // Checked between rows and only after one is in, so even a row larger than a part makes
        // progress. With parts of 100 bytes and m_out at 40, rows of 50 bytes bring it to 90, then
        // with the comma to 141, and the third waits for the next frame.
        if (mayContinue && written && m_out.size() >= m_partBytes)
            return;
        const qsizetype rowStart = m_out.size();
        if (written)
            m_out.append(',');
        // The index moves on whether or not the row is written, so a row left out is not tried
        // again in the next frame.
        if (table.appendRow(m_out, (*next)++))
            written = true;
        else
            m_out.truncate(rowStart);
    }
}

void ReplyEncoder::writeId(const QJsonValue &id)
{
    if (id.isUndefined())
        return;
    m_out.append("\"id\":");
    // Whole numbers go out as integers: 7 equals its integer form, while for 1.5 toInteger() falls
    // back to 0, which differs, so it is written as general JSON.
    if (id.isDouble() && id.toDouble() == double(id.toInteger()))
        JsonWriter::appendInteger(m_out, id.toInteger());
    else
        JsonWriter::appendValue(m_out, ValueKind::Json, QVariant::fromValue(id));
    m_out.append(',');
}
