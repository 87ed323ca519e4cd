#include "terminalinput.h"

#include "console.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals that end the program at a prompt: Ctrl-C, Ctrl-\, a closed
// terminal, kill.
constexpr std::array kEndingSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The terminal's settings before the prompt, for a signal handler to put back.
termios g_original{};

void restoreAndEnd(int signal)
{
    // Only async-signal-safe calls here.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_original);
    ::write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo stays off while this lives, and comes back on every path out, also
// when a signal ends the program at the prompt: a shell does not turn it on
// again, so the user would type blind afterwards.
class EchoOff
{
public:
    EchoOff()
    {
        m_saved = tcgetattr(STDIN_FILENO, &m_original) == 0;
        if (!m_saved)
            return;
        g_original = m_original;
        struct sigaction handler = {};
        handler.sa_handler = restoreAndEnd;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            sigaction(kEndingSignals[i], &handler, &m_previous[i]);
        termios quiet = m_original;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (!m_saved)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_original);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            sigaction(kEndingSignals[i], &m_previous[i], nullptr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_original{};
    std::array<struct sigaction, kEndingSignals.size()> m_previous{};
    bool m_saved = false;
};

// True when standard input is a terminal, where a person can be asked.
bool isTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

} // namespace

namespace TerminalInput {

std::optional<QString> readLine()
{
    QByteArray line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.append(char(c));
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<QString> askHidden(const QString &prompt)
{
    if (!isTerminal())
        return std::nullopt;
    std::optional<QString> answer;
    {
        const EchoOff quiet;
        // Asked once echo is off: nothing typed after the prompt shows.
        Console::prompt(prompt);
        answer = readLine();
    }
    // The user's Enter was not echoed either.
    Console::prompt(QStringLiteral("\n"));
    return answer;
}

} // namespace TerminalInput
