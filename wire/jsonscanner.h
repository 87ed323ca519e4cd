#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// Reads JSON text from left to right without building a document: the
// caller asks for what it expects next. The first thing that does not fit
// stops the scanner for good (failed(), error()); every later call then
// fails too, so a caller may check once after a sequence of reads.
class JsonScanner
{
public:
    explicit JsonScanner(QByteArrayView json);

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Fails with text unless the scanner failed already; returns false.
    bool fail(const QString &text);

    // True, and past it, when the next character after white space is c.
    bool take(char c);
    // As take(), but failing when c is not next.
    bool expect(char c);
    // True when nothing but white space is left.
    bool atEnd();
    // True when the next value is null, and past it then.
    bool takeNull();

    // A string's text decoded into out, which must have room for as many
    // UTF-16 units as bytes are left (see remaining()). The number of units
    // written; nothing when no valid string is next.
    std::optional<qsizetype> readString(char16_t *out);
    // A string without escapes: its bytes between the quotes. Nothing, and
    // nothing read, when the next value is no such string.
    std::optional<QByteArrayView> readPlainString();
    // The bytes of the string next, its quotes included: room enough for its
    // units. Nothing is read; nothing, and the scanner failed, when no valid
    // string is next.
    std::optional<qsizetype> nextStringBytes();
    // The same into a string of its own, for names and short values.
    std::optional<QString> readString();
    // A number that is a whole number: any JSON number form with no fraction
    // left. Nothing, with nothing read and no failure, for anything else.
    std::optional<qint64> readInteger();
    // true or false; nothing, with nothing read and no failure, for anything else.
    std::optional<bool> readBoolean();
    // True when the next character after white space is c; nothing is read.
    bool next(char c);
    // Passes over one value of any kind; its text, white space around it cut off.
    std::optional<QByteArrayView> skipValue();

    qsizetype remaining() const { return m_end - m_at; }

private:
    static constexpr int kDeepest = 64;

    void skipSpace();
    bool readEscape(char16_t *unit);
    bool readUtf8(char16_t *&out);
    std::optional<char32_t> readCodePoint();
    bool skipString();
    bool skipNumber();
    // Where the number that starts here ends; null when none starts here.
    const char *numberEnd() const;
    bool skipLiteral(QByteArrayView word);
    bool skipValue(int depth);
    bool skipContainer(char close, bool names, int depth);

    const char *m_at;
    const char *m_end;
    QString m_error;
};
