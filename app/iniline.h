#pragma once

#include <QByteArray>
#include <QString>

// One line of an INI text. The bytes of a line are kept as read, so a line
// that is never changed is written back exactly, whatever it holds.
class IniLine
{
public:
    enum class Kind { Other, Section, Entry };

    IniLine(QByteArray text, QByteArray ending);
    static IniLine section(const QString &name, const QByteArray &ending);
    static IniLine entry(const QString &key, const QString &value, const QByteArray &ending);

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; } // section name or key, without surrounding blanks
    QString value() const { return m_value; }
    bool isBlank() const;
    bool hasEnding() const { return !m_ending.isEmpty(); }

    // Keeps the key as written (its letter case included) and replaces the value.
    void setValue(const QString &value);
    void setEnding(const QByteArray &ending) { m_ending = ending; }
    QByteArray bytes() const { return m_text + m_ending; }

private:
    void classify();

    QByteArray m_text;
    QByteArray m_ending;
    Kind m_kind = Kind::Other;
    QString m_name;
    QString m_value;
};
