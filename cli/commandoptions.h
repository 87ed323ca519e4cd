#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The options and arguments of one command. Every command also takes
// --json and --help. A command line that does not fit throws CliFailure
// with ExitCode::Usage.
class CommandOptions
{
public:
    // arguments: what follows the command's name. usage: the arguments as
    // the help shows them ("ID|TITLE"); between minimum and maximum of them.
    CommandOptions(const QString &command, const QList<QCommandLineOption> &options,
                   const QString &usage, int minimum, int maximum, const QStringList &arguments);

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList arguments() const { return m_parser.positionalArguments(); }
    bool json() const;
    // True when --help was given; the help is printed already.
    bool helpShown() const { return m_helpShown; }

    // The option's value as one of choices; throws a usage failure otherwise.
    QString choice(const QString &name, const QStringList &choices) const;
    // The option's value as an integer within the bounds; throws a usage failure otherwise.
    int integer(const QString &name, int lowest, int highest) const;

private:
    QCommandLineParser m_parser;
    bool m_helpShown = false;
};
