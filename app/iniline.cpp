/*
 * Sorts a line's bytes into section, entry or other, and builds such lines from names and values.
 * The constructor and setValue both end in classify, so kind, name and value are derived from the
 * current bytes. encodeValue adds the quotes that decodeValue takes off.
 */
#include "iniline.h"

namespace {

bool isQuoted(const QString &text)
{
    // The length check keeps a lone quote from counting as both ends of a pair.
    return text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"');
}

// A value is read without surrounding blanks and without one pair of enclosing
// quotes, so values that need either are written in quotes to survive the trip.
QByteArray encodeValue(const QString &value)
{
    QString text = value;
    text.replace(u'\r', u' ').replace(u'\n', u' '); // a line break would start a new key
    // Tested after the replacement: "a\n" has become "a " by now and needs quotes to keep its last
    // blank.
    if (text != text.trimmed() || isQuoted(text))
        text = u'"' + text + u'"';
    return text.toUtf8();
}

QString decodeValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    return isQuoted(trimmed) ? trimmed.mid(1, trimmed.size() - 2) : trimmed;
}

} // namespace

IniLine::IniLine(QByteArray text, QByteArray ending)
    : m_text(std::move(text))
    , m_ending(std::move(ending))
{
    classify();
}

IniLine IniLine::section(const QString &name, const QByteArray &ending)
{
    return IniLine('[' + name.toUtf8() + ']', ending);
}

IniLine IniLine::entry(const QString &key, const QString &value, const QByteArray &ending)
{
    return IniLine(key.toUtf8() + '=' + encodeValue(value), ending);
}

bool IniLine::isBlank() const
{
    return QString::fromUtf8(m_text).trimmed().isEmpty();
}

void IniLine::setValue(const QString &value)
{
    // Needs an entry line, whose first '=' ends the part that is kept.
    m_text = m_text.left(m_text.indexOf('=') + 1) + encodeValue(value);
    classify();
}

void IniLine::classify()
{
    const QString line = QString::fromUtf8(m_text).trimmed();
    m_kind = Kind::Other;
    m_name.clear();
    m_value.clear();
    if (line.startsWith(u';') || line.startsWith(u'#'))
        return;
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        if (close > 0) {
            m_kind = Kind::Section;
            m_name = line.mid(1, close - 1).trimmed();
        }
        return;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return;
    m_name = line.left(equals).trimmed();
    if (m_name.isEmpty())
        return;
    m_kind = Kind::Entry;
    // Only the first '=' separates, so "a=b=c" has the value "b=c".
    m_value = decodeValue(line.mid(equals + 1));
}
