#pragma once

#include <QJsonObject>
#include <QString>

// The program's output: results on standard output, messages on standard
// error, each message on one line so that a script's log keeps it whole.
namespace Console {

void printLine(const QString &text);
// A text for a person at a terminal, whose entries may come from anyone's
// file: control characters other than line breaks and tabs (a terminal's
// escape sequences among them) become blanks.
void printForPeople(const QString &text);
void printJson(const QJsonObject &object);
void printError(const QString &message);
// A prompt on standard error, which stays out of a script's captured output.
void prompt(const QString &text);
// The text with its line breaks turned into blanks.
QString oneLine(const QString &text);
// The text with its control characters other than line breaks and tabs
// turned into blanks; CRLF becomes LF.
QString printable(const QString &text);

} // namespace Console
