#pragma once

#include <QString>
#include <stdexcept>

// What keldrona-cli tells its caller by its exit status (docs/cli.md).
enum class ExitCode {
    Done = 0,
    Refused = 1, // refused by a check or the server, or nothing found
    Usage = 2,
    NoSession = 3, // not logged in, or the session has ended
    Unreachable = 4,
};

// Ends a command: the message goes to standard error, the code is the exit status.
class CliFailure : public std::runtime_error
{
public:
    CliFailure(ExitCode code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    {
    }

    ExitCode code() const { return m_code; }

private:
    ExitCode m_code;
};
