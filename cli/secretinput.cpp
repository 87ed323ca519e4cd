/*
 * The option alone chooses the source of the secret: when it is set the terminal is not asked,
 * even if standard input has no line to give.
 */
#include "secretinput.h"

#include "commandoptions.h"
#include "exitcode.h"
#include "terminalinput.h"

QString SecretInput(const CommandOptions &options, const QString &option, const QString &prompt,
                    bool confirm)
{
    const QString what = prompt.toLower();
    if (options.isSet(option)) {
        if (const std::optional<QString> line = TerminalInput::readLine())
            return *line;
        throw CliFailure(ExitCode::Usage, QStringLiteral("no %1 on standard input").arg(what));
    }
    const std::optional<QString> typed = TerminalInput::askHidden(prompt + QStringLiteral(": "));
    if (!typed)
        throw CliFailure(
            ExitCode::Usage,
            QStringLiteral("no terminal to ask for the %1 on; use --%2").arg(what, option));
    // Two optionals are compared, so a second prompt that ends without an answer also counts as
    // different from the first.
    if (confirm && TerminalInput::askHidden(prompt + QStringLiteral(" again: ")) != typed)
        throw CliFailure(ExitCode::Refused, QStringLiteral("The two %1s differ.").arg(what));
    return *typed;
}
