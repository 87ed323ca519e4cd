/*
 * Writes the program's output as UTF-8 and cleans text meant for a terminal. Each print function
 * ends in write(), which flushes, so a prompt without a line break shows before the answer is
 * awaited. printLine() passes text on unchanged; printForPeople() and printError() filter it
 * through printable() first.
 */
#include "console.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>

namespace {

void write(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace Console {

void printLine(const QString &text)
{
    write(stdout, text.toUtf8() + '\n');
}

void printForPeople(const QString &text)
{
    printLine(printable(text));
}

void printJson(const QJsonObject &object)
{
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void printError(const QString &message)
{
    write(stderr, "keldrona-cli: " + oneLine(printable(message)).toUtf8() + '\n');
}

void prompt(const QString &text)
{
    write(stderr, text.toUtf8());
}

QString printable(const QString &text)
{
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x08\\x0b-\\x1f\\x7f-\\x9f]"));
    // CRLF goes first, as the pattern also matches a lone CR: "a\r\nb" would otherwise become "a
    // \nb".
    return QString(text)
        .replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"))
        .replace(controls, QStringLiteral(" "));
}

QString oneLine(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    return QString(text).replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

} // namespace Console
