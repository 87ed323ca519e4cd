#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <optional>

// A reply frame as a client reads it: its top-level members found in one
// pass over the JSON text, without a document. A value that may be large
// ("values", "rows") is left as its text, for the reader that knows its shape.
class ReplyFrame
{
public:
    // Nothing, and why, when the text holds no JSON object.
    static std::optional<ReplyFrame> read(QByteArray json, QString *error);

    std::optional<qint64> id() const { return m_id; }
    // The refusal's text and code; nothing when the reply carries no "error".
    std::optional<QString> error() const { return m_error; }
    QString errorCode() const { return m_errorCode; }
    std::optional<QString> session() const { return m_session; }
    // The text of "values" or of "rows"; empty when absent.
    QByteArrayView values() const { return m_values; }
    QByteArrayView rows() const { return m_rows; }
    // True when "continued" is true: more parts of the reply follow.
    bool continued() const { return m_continued; }
    // The whole frame as a document, for the replies that are small.
    QJsonObject object() const;

private:
    bool readMember(const QString &name, class JsonScanner &scanner);

    QByteArray m_json;
    std::optional<qint64> m_id;
    std::optional<QString> m_error;
    QString m_errorCode;
    std::optional<QString> m_session;
    QByteArrayView m_values;
    QByteArrayView m_rows;
    bool m_continued = false;
};
