#pragma once

#include "iniline.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// An INI text that keeps everything it does not touch: unknown sections and
// keys, comments, blank lines, their order, line endings and a byte order mark.
// Section and key names match ignoring letter case; the first match wins.
class IniDocument
{
public:
    static IniDocument parse(const QByteArray &bytes);
    QByteArray serialise() const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    // Updates the first matching key in place, else adds the key at the end of
    // the first matching section, else adds the section at the end.
    void setValue(const QString &section, const QString &key, const QString &value);

private:
    qsizetype findEntry(const QString &section, const QString &key) const;
    qsizetype findSection(const QString &section) const;
    qsizetype endOfSection(qsizetype header) const;
    void insertLine(qsizetype index, const IniLine &line);
    QByteArray newLineEnding() const;

    QList<IniLine> m_lines;
    bool m_byteOrderMark = false;
};
