/*
 * Parses the arguments of one command and checks them, so that the commands read only values that
 * fit. The constructor does the parsing, prints the help if asked and checks the number of
 * positional arguments; choice() and integer() check single values later, when a command asks for
 * them. Misfits end in usage(), which throws.
 */
#include "commandoptions.h"

#include "console.h"
#include "exitcode.h"

namespace {

const QString kJson = QStringLiteral("json");
const QString kHelp = QStringLiteral("help");

[[noreturn]] void usage(const QString &message)
{
    throw CliFailure(ExitCode::Usage, message);
}

} // namespace

CommandOptions::CommandOptions(const QString &command, const QList<QCommandLineOption> &options,
                               const QString &usage, int minimum, int maximum,
                               const QStringList &arguments)
{
    // With this mode "-reveal" is read as "--reveal", not as a row of one-letter options.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOptions(options);
    m_parser.addOption({kJson, QStringLiteral("Print the result as JSON.")});
    m_parser.addOption({{QStringLiteral("h"), kHelp}, QStringLiteral("Show this help.")});
    if (!usage.isEmpty())
        m_parser.addPositionalArgument(usage, QString());
    // The parser skips the first element as the program's name, so one is put in front. The
    // function is called as ::usage because the parameter of the same name hides it.
    if (!m_parser.parse(QStringList{QStringLiteral("keldrona-cli ") + command} + arguments))
        ::usage(QStringLiteral("%1: %2").arg(command, m_parser.errorText()));
    if (m_parser.isSet(kHelp)) {
        // The parser's own first line names the program by its path.
        const QString help = m_parser.helpText().trimmed();
        Console::printLine(
            QStringLiteral("Usage: keldrona-cli %1 [options] %2").arg(command, usage).trimmed() +
            help.mid(help.indexOf(u'\n')));
        m_helpShown = true;
        return;
    }
    // Counted only after the help, so "show --help" works without an ID. When there are too many,
    // the element at index maximum is the first surplus one.
    const auto given = m_parser.positionalArguments().size();
    if (given < minimum)
        ::usage(QStringLiteral("%1: missing %2").arg(command, usage));
    if (given > maximum)
        ::usage(QStringLiteral("%1: unexpected argument \"%2\"")
                    .arg(command, m_parser.positionalArguments().at(maximum)));
}

bool CommandOptions::json() const
{
    return m_parser.isSet(kJson);
}

QString CommandOptions::choice(const QString &name, const QStringList &choices) const
{
    const QString given = value(name);
    if (!choices.contains(given))
        usage(QStringLiteral("--%1 takes %2 or %3, not \"%4\"")
                  .arg(name, choices.mid(0, choices.size() - 1).join(QStringLiteral(", ")),
                       choices.constLast(), given));
    return given;
}

int CommandOptions::integer(const QString &name, int lowest, int highest) const
{
    bool ok = false;
    // The whole text must be a decimal number: "12x", an empty value and one too large for int all
    // clear ok.
    const int given = value(name).toInt(&ok, 10);
    if (!ok || given < lowest || given > highest)
        usage(QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                  .arg(name)
                  .arg(lowest)
                  .arg(highest)
                  .arg(value(name)));
    return given;
}
