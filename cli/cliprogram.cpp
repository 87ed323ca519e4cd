/*
 * Turns a command line into one call on a command object and the outcome into an exit status.
 * RunCli() hands the arguments to run(), which answers help and version requests itself and
 * otherwise looks the first word up in a table of bound member functions. The commands report
 * failure only by throwing, so a normal return means Done, and RunCli() is where exceptions become
 * a printed message and a status.
 */
#include "cliprogram.h"

#include "console.h"
#include "dm_database.h"
#include "entrycommands.h"
#include "exchangecommands.h"
#include "exitcode.h"
#include "sessioncommands.h"
#include "sessionkeeper.h"

#include <QCoreApplication>
#include <exception>
#include <functional>
#include <map>

namespace {

const QString kOverview =
    QStringLiteral("Usage: keldrona-cli COMMAND [OPTIONS]\n"
                   "The Morvale Keldrona vault from a terminal, with the window's settings file.\n"
                   "\n"
                   "Commands:\n"
                   "  login [EMAIL]      log in; the session is kept for the commands below\n"
                   "  logout             end the session\n"
                   "  list               list entries (--group, --search, --reveal)\n"
                   "  show ID|TITLE      show one entry (--field, --reveal)\n"
                   "  add                add an entry (--title, --login, --password-stdin, ...)\n"
                   "  edit ID            change an entry\n"
                   "  rm ID              delete an entry (asks unless --yes)\n"
                   "  generate           print a suggested password (--length)\n"
                   "  import FILE        add the entries of a CSV or encrypted export file\n"
                   "  export FILE        write every entry to a file\n"
                   "\n"
                   "Every command takes --json and --help. Exit status: 0 done, 1 refused or not\n"
                   "found, 2 usage, 3 not logged in or session ended, 4 server unreachable.\n"
                   "See keldrona-cli(1).");

using Command = std::function<void(const QStringList &)>;

// The first element is the program itself, so a command needs at least two. Help and version
// return before the database object is built.
int run(const QStringList &arguments)
{
    if (arguments.size() < 2)
        throw CliFailure(ExitCode::Usage,
                         QStringLiteral("no command given; see \"keldrona-cli --help\""));
    const QString &name = arguments.at(1);
    // Only the first word is looked at here; "list --help" goes on to the list command, whose own
    // options handle it.
    if (name == u"--help" || name == u"-h" || name == u"help") {
        Console::printLine(kOverview);
        return int(ExitCode::Done);
    }
    if (name == u"--version") {
        Console::printLine(
            QStringLiteral("keldrona-cli %1").arg(QCoreApplication::applicationVersion()));
        return int(ExitCode::Done);
    }
    // The three command objects take the database and the keeper by reference, so these two are
    // declared first and destroyed last.
    TdmDatabase database;
    const SessionKeeper keeper;
    SessionCommands sessions(database, keeper);
    EntryCommands entries(database, keeper);
    ExchangeCommands exchange(database, keeper);
    // Wraps a member function and its object in one callable type, so that methods of three
    // classes fit in one map. The object is captured by reference and must outlive the map.
    const auto bound = [](auto &commands, auto command) {
        return Command([&commands, command](const QStringList &a) { (commands.*command)(a); });
    };
    const std::map<QString, Command> commands{
        {QStringLiteral("login"), bound(sessions, &SessionCommands::login)},
        {QStringLiteral("logout"), bound(sessions, &SessionCommands::logout)},
        {QStringLiteral("list"), bound(entries, &EntryCommands::list)},
        {QStringLiteral("show"), bound(entries, &EntryCommands::show)},
        {QStringLiteral("add"), bound(entries, &EntryCommands::add)},
        {QStringLiteral("edit"), bound(entries, &EntryCommands::edit)},
        {QStringLiteral("rm"), bound(entries, &EntryCommands::remove)},
        {QStringLiteral("generate"), bound(entries, &EntryCommands::generate)},
        {QStringLiteral("import"), bound(exchange, &ExchangeCommands::importFile)},
        {QStringLiteral("export"), bound(exchange, &ExchangeCommands::exportFile)},
    };
    // The lookup is exact, letter case included: "List" is an unknown command.
    const auto command = commands.find(name);
    if (command == commands.end())
        throw CliFailure(
            ExitCode::Usage,
            QStringLiteral("unknown command \"%1\"; see \"keldrona-cli --help\"").arg(name));
    // Drops the program and the command's name: "keldrona-cli rm 7 --yes" passes on "7" and
    // "--yes".
    command->second(arguments.mid(2));
    return int(ExitCode::Done);
}

} // namespace

int RunCli(const QStringList &arguments)
{
    // CliFailure brings its own status and is caught first; other standard exceptions count as
    // Refused.
    try {
        return run(arguments);
    } catch (const CliFailure &failure) {
        Console::printError(QString::fromUtf8(failure.what()));
        return int(failure.code());
    } catch (const std::exception &error) {
        Console::printError(QString::fromUtf8(error.what()));
        return int(ExitCode::Refused);
    }
}
