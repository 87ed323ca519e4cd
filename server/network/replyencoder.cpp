#include "replyencoder.h"

#include "framecodec.h"
#include "jsonwriter.h"
#include "protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

namespace {
const QVariant kNoValue;
} // namespace

ReplyEncoder::ReplyEncoder(qsizetype partBytes)
    : m_partBytes(partBytes)
{
}

QByteArray ReplyEncoder::encode(const QJsonValue &id, const MethodCall &call)
{
    m_out.clear();
    m_continued = nullptr;
    beginFrame();
    writeId(id);
    if (!call.error.isEmpty()) {
        m_out.append("\"error\":");
        JsonWriter::appendString(m_out, call.error);
        m_out.append('}');
        endFrame();
        return std::move(m_out);
    }
    m_out.append("\"values\":[");
    for (qsizetype i = 0; i < call.method->params.size(); ++i) {
        if (i > 0)
            m_out.append(',');
        const ParamSpec &param = call.method->params[i];
        // By reference: a continued table is written from the call's own value.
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
    endFrame();
    while (m_continued) {
        beginFrame();
        writeId(id);
        m_out.append("\"rows\":[");
        writeRows(*m_continued, &m_nextRow);
        m_out.append(']');
        if (m_nextRow < m_continued->rows.size())
            m_out.append(",\"continued\":true");
        else
            m_continued = nullptr;
        m_out.append('}');
        endFrame();
    }
    return std::move(m_out);
}

void ReplyEncoder::beginFrame()
{
    m_frameStart = m_out.size();
    m_out.append(kFrameHeaderBytes, '\0');
    m_out.append('{');
}

void ReplyEncoder::endFrame()
{
    const auto length = static_cast<quint32>(m_out.size() - m_frameStart - kFrameHeaderBytes);
    qToBigEndian(length, m_out.data() + m_frameStart);
}

void ReplyEncoder::writeId(const QJsonValue &id)
{
    if (id.isUndefined())
        return;
    m_out.append("\"id\":");
    writeJson(id);
    m_out.append(',');
}

void ReplyEncoder::writeValue(ValueKind kind, const QVariant &value)
{
    switch (kind) {
    case ValueKind::Text:
        JsonWriter::appendString(m_out, value.toString());
        return;
    case ValueKind::Integer:
        JsonWriter::appendInteger(m_out, value.toInt());
        return;
    case ValueKind::Boolean:
        JsonWriter::appendBoolean(m_out, value.toBool());
        return;
    case ValueKind::DateTime:
        JsonWriter::appendString(m_out, encodeDateTime(value.toDateTime()));
        return;
    case ValueKind::Json:
        writeJson(value.isNull() ? QJsonValue(QJsonValue::Null) : value.toJsonValue());
        return;
    case ValueKind::Table:
        break;
    }
    if (value.metaType() != QMetaType::fromType<WireTable>()) {
        m_out.append("{\"columns\":[],\"rows\":[]}");
        return;
    }
    const WireTable &table = *static_cast<const WireTable *>(value.constData());
    m_out.append("{\"columns\":[");
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        m_out.append(i > 0 ? ",{\"name\":" : "{\"name\":");
        JsonWriter::appendString(m_out, table.columns[i].name);
        m_out.append(",\"kind\":");
        JsonWriter::appendString(m_out, kindName(table.columns[i].kind));
        m_out.append('}');
    }
    m_out.append("],\"rows\":[");
    qsizetype next = 0;
    writeRows(table, &next);
    m_out.append(']');
    // One table per reply may go on in later frames; the catalogue has no
    // method with two.
    if (next < table.rows.size()) {
        m_out.append(",\"continued\":true");
        m_continued = &table;
        m_nextRow = next;
    }
    m_out.append('}');
}

void ReplyEncoder::writeRows(const WireTable &table, qsizetype *next)
{
    const bool mayContinue = !m_continued || m_continued == &table;
    const qsizetype first = *next;
    while (*next < table.rows.size()) {
        if (mayContinue && *next > first && m_out.size() - m_frameStart >= m_partBytes)
            return;
        if (*next > first)
            m_out.append(',');
        writeRow(table, table.rows[(*next)++]);
    }
}

void ReplyEncoder::writeRow(const WireTable &table, const QVariantList &row)
{
    m_out.append('[');
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            m_out.append(',');
        writeValue(i < table.columns.size() ? table.columns[i].kind : ValueKind::Text, row[i]);
    }
    m_out.append(']');
}

void ReplyEncoder::writeJson(const QJsonValue &value)
{
    // A document holds no bare scalar: write it in an array and leave the brackets out.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    m_out.append(json.constData() + 1, json.size() - 2);
}
