/*
 * Picks the known top-level members out of a reply's JSON text in one pass. read() keeps the bytes
 * in the frame and walks the object; readMember() skips each value to learn its extent, then reads
 * that slice. "values" and "rows" remain views into m_json, while object() parses the same bytes
 * again as a whole document.
 */
#include "replyframe.h"

#include "framecodec.h"
#include "jsonscanner.h"
#include "protocol.h"

std::optional<ReplyFrame> ReplyFrame::read(QByteArray json, QString *error)
{
    ReplyFrame frame;
    // The text moves in before scanning starts, because the scanner and the views m_values and
    // m_rows point into this buffer.
    frame.m_json = std::move(json);
    JsonScanner scanner(frame.m_json);
    if (!scanner.expect('{'))
        *error = QStringLiteral("frame does not hold a JSON object");
    else if (!scanner.take('}')) {
        do {
            if (!scanner.next('"'))
                scanner.fail(QStringLiteral("a name expected"));
            const std::optional<QString> name = scanner.readString();
            if (!name || !scanner.expect(':') || !frame.readMember(*name, scanner))
                break;
        } while (scanner.take(','));
        scanner.expect('}');
    }
    if (!scanner.failed() && !scanner.atEnd())
        scanner.fail(QStringLiteral("text follows the object"));
    if (scanner.failed()) {
        *error = QStringLiteral("frame is not valid JSON: %1").arg(scanner.error());
        return std::nullopt;
    }
    return frame;
}

bool ReplyFrame::readMember(const QString &name, JsonScanner &scanner)
{
    const std::optional<QByteArrayView> value = scanner.skipValue();
    if (!value)
        return false;
    // A separate scanner over the slice keeps a wrongly typed member from failing the frame: an
    // "error" that is no string still sets m_error, to an empty text.
    JsonScanner reading(*value);
    const auto text = [&reading] {
        return reading.readString();
    };
    if (name == QLatin1StringView(Wire::kId)) {
        m_id = reading.readInteger();
    } else if (name == QLatin1StringView(Wire::kError)) {
        m_error = text().value_or(QString());
    } else if (name == QLatin1StringView(Wire::kErrorCode)) {
        m_errorCode = text().value_or(QString());
    } else if (name == QLatin1StringView(Wire::kSession)) {
        m_session = text();
    } else if (name == QLatin1StringView(Wire::kValues)) {
        m_values = *value;
    } else if (name == QLatin1StringView(Wire::kRows)) {
        m_rows = *value;
    } else if (name == QLatin1StringView(Wire::kContinued)) {
        m_continued = reading.readBoolean().value_or(false);
    }
    return true;
}

QJsonObject ReplyFrame::object() const
{
    QString ignored;
    return FrameReader::parse(m_json, &ignored).value_or(QJsonObject());
}
