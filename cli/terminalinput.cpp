#include "terminalinput.h"

#include "console.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Echo stays off while this lives, and comes back on every path out.
class EchoOff
{
public:
    EchoOff()
    {
        m_saved = tcgetattr(STDIN_FILENO, &m_original) == 0;
        if (!m_saved)
            return;
        termios quiet = m_original;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (m_saved)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_original);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_original{};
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
    Console::prompt(prompt);
    std::optional<QString> answer;
    {
        const EchoOff quiet;
        answer = readLine();
    }
    // The user's Enter was not echoed either.
    Console::prompt(QStringLiteral("\n"));
    return answer;
}

} // namespace TerminalInput
