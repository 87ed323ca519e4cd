/*
 * Splits INI bytes into lines and joins them again, so that an edit touches just the lines it
 * must. Lookups walk the lines in file order and carry the current section along; there is no
 * index to keep in step. setValue uses the same lookups, then either changes one line in place or
 * adds lines through insertLine, which keeps neighbouring lines apart.
 */
#include "inidocument.h"

#include <stdexcept>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isRepresentable(const QString &name, QChar forbidden)
{
    // A read trims the name and ends it at the first forbidden character, so a section "a]b" would
    // come back as "a".
    return !name.isEmpty() && name == name.trimmed() && !name.contains(forbidden) &&
           !name.contains(u'\n') && !name.contains(u'\r');
}

// Names come from the program, never from the user; one that the file could
// not hold would be added again on every read.
void checkNames(const QString &section, const QString &key)
{
    if (!isRepresentable(section, u']'))
        throw std::invalid_argument("Invalid settings section name: " + section.toStdString());
    // A key with one of these first characters would be read back as a section or a comment.
    if (!isRepresentable(key, u'=') || key.startsWith(u'[') || key.startsWith(u';') ||
        key.startsWith(u'#'))
        throw std::invalid_argument("Invalid settings key name: " + key.toStdString());
}

} // namespace

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument document;
    QByteArray text = bytes;
    if (text.startsWith(kByteOrderMark)) {
        document.m_byteOrderMark = true;
        text.remove(0, kByteOrderMark.size());
    }
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        QByteArray line = text.mid(start, end - start);
        QByteArray ending = newline < 0 ? QByteArray() : QByteArray("\n");
        // A carriage return counts as part of the ending only before a newline: "a=1\r\nb=2" gives
        // "a=1" with "\r\n" and "b=2" with no ending.
        if (!ending.isEmpty() && line.endsWith('\r')) {
            line.chop(1);
            ending.prepend('\r');
        }
        document.m_lines.append(IniLine(line, ending));
        start = end + 1;
    }
    return document;
}

QByteArray IniDocument::serialise() const
{
    QByteArray bytes = m_byteOrderMark ? kByteOrderMark : QByteArray();
    for (const IniLine &line : m_lines)
        bytes += line.bytes();
    return bytes;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const qsizetype index = findEntry(section, key);
    if (index < 0)
        return std::nullopt;
    return m_lines.at(index).value();
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    // Comes first, so a rejected name throws before any line has changed.
    checkNames(section, key);
    const qsizetype entry = findEntry(section, key);
    if (entry >= 0) {
        m_lines[entry].setValue(value);
        return;
    }
    const QByteArray ending = newLineEnding();
    const qsizetype header = findSection(section);
    if (header >= 0) {
        insertLine(endOfSection(header), IniLine::entry(key, value, ending));
        return;
    }
    // A blank line sets the new section apart: adding y=2 under B to "[A]\nx=1" gives
    // "[A]\nx=1\n\n[B]\ny=2\n".
    if (!m_lines.isEmpty() && !m_lines.constLast().isBlank())
        insertLine(m_lines.size(), IniLine({}, ending));
    insertLine(m_lines.size(), IniLine::section(section, ending));
    insertLine(m_lines.size(), IniLine::entry(key, value, ending));
}

qsizetype IniDocument::findEntry(const QString &section, const QString &key) const
{
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const IniLine &line = m_lines.at(i);
        // Set anew at every header, so keys above the first header never match and a repeated
        // section is searched too.
        if (line.kind() == IniLine::Kind::Section)
            inSection = sameName(line.name(), section);
        else if (inSection && line.kind() == IniLine::Kind::Entry && sameName(line.name(), key))
            return i;
    }
    return -1;
}

qsizetype IniDocument::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const IniLine &line = m_lines.at(i);
        if (line.kind() == IniLine::Kind::Section && sameName(line.name(), section))
            return i;
    }
    return -1;
}

// Just after the section's last key, so comments and blank lines that lead
// into the next section stay with it.
qsizetype IniDocument::endOfSection(qsizetype header) const
{
    // A section without keys gets its first one right below the header.
    qsizetype end = header + 1;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const IniLine::Kind kind = m_lines.at(i).kind();
        if (kind == IniLine::Kind::Section)
            break;
        if (kind == IniLine::Kind::Entry)
            end = i + 1;
    }
    return end;
}

void IniDocument::insertLine(qsizetype index, const IniLine &line)
{
    // Only a last line read without a newline lacks an ending; left so, "b=2" and a new "c=3"
    // would merge into "b=2c=3".
    if (index > 0 && !m_lines.at(index - 1).hasEnding())
        m_lines[index - 1].setEnding(newLineEnding());
    m_lines.insert(index, line);
}

// New lines follow the file's own line ending.
QByteArray IniDocument::newLineEnding() const
{
    // The first line that has an ending decides, even where the file mixes both kinds.
    for (const IniLine &line : m_lines) {
        if (line.hasEnding())
            return line.bytes().endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    }
    return QByteArray("\n");
}
