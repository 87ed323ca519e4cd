/*
 * Converts one cell from its stored kind to the type a caller asks for. Each reader tests the
 * column's kind and converts only the pairs it knows. Any other kind, or text that does not parse,
 * falls through to cannotRead, which throws. Readers change nothing, so they may be called in any
 * order.
 */
#include "tfield.h"

#include "tdbxerror.h"

#include <QJsonArray>
#include <QJsonDocument>

TField::TField(QString name, ValueKind kind, QVariant value)
    : m_name(std::move(name))
    , m_kind(kind)
    , m_value(std::move(value))
{
}

QString TField::AsString() const
{
    switch (m_kind) {
    case ValueKind::Text:
        return m_value.toString();
    case ValueKind::Integer:
        return QString::number(m_value.toInt());
    case ValueKind::Boolean:
        return m_value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueKind::DateTime:
        return encodeDateTime(m_value.toDateTime());
    case ValueKind::Json: {
        // A document cannot hold a bare scalar: wrap it in an array and cut the brackets off.
        const QByteArray json =
            QJsonDocument(QJsonArray{m_value.toJsonValue()}).toJson(QJsonDocument::Compact);
        // The text a is held as ["a"], and cutting one byte at each end leaves "a" with its
        // quotes.
        return QString::fromUtf8(json.sliced(1, json.size() - 2));
    }
    case ValueKind::Table:
        break;
    }
    // Reached for a table, which has no text form here.
    cannotRead("text");
}

qint32 TField::AsInteger() const
{
    if (m_kind == ValueKind::Integer)
        return m_value.toInt();
    if (m_kind == ValueKind::Text) {
        bool ok = false;
        // Outer blanks are ignored, but the rest must be a whole number that fits 32 bits: " 7 "
        // gives 7, while "7.5" and empty text are refused.
        const qint32 number = m_value.toString().trimmed().toInt(&ok);
        if (ok)
            return number;
    }
    cannotRead("an integer");
}

bool TField::AsBoolean() const
{
    if (m_kind == ValueKind::Boolean)
        return m_value.toBool();
    // Any non-zero integer is true, so -1 counts as true. Text has no such rule: "1" is refused.
    if (m_kind == ValueKind::Integer)
        return m_value.toInt() != 0;
    if (m_kind == ValueKind::Text) {
        const QString text = m_value.toString().trimmed();
        if (text.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    cannotRead("a Boolean");
}

QDateTime TField::AsDateTime() const
{
    if (m_kind == ValueKind::DateTime)
        return m_value.toDateTime().toLocalTime(); // a list keeps its dates in UTC
    if (m_kind == ValueKind::Text)
        if (const auto value = decodeDateTime(m_value.toString()))
            return *value;
    cannotRead("a date-time");
}

void TField::cannotRead(const char *as) const
{
    throw TDBXError(QStringLiteral("Field '%1' (%2) cannot be read as %3")
                        .arg(m_name, kindName(m_kind), QLatin1StringView(as)));
}
