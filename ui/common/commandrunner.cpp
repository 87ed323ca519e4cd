/*
 * Runs window commands one at a time and turns what they throw into messages. run sets the mark,
 * runReporting calls the handler and sorts the exceptions, and only a session end leads on to the
 * session-ended handler.
 */
#include "commandrunner.h"

#include "messages.h"
#include "sessionended.h"

#include <QString>
#include <exception>

const char kSessionEndedMessage[] =
    "Your session has ended: you were logged out elsewhere, your password was changed or "
    "reset, or the session went unused for a day.\r\nPlease log in again.";

void AbortCommand()
{
    throw CommandAborted{};
}

namespace {

// Clears the running mark on every path out of a handler.
class RunningMark
{
public:
    explicit RunningMark(bool &running)
        : m_running(running)
    {
        m_running = true;
    }
    ~RunningMark() { m_running = false; }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    // Refers to the runner's own flag, so the runner must outlive the command.
    bool &m_running;
};

enum class Outcome { Done, SessionEnded };

Outcome runReporting(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const CommandAborted &) {
        // The guard that aborted has already said why.
    } catch (const std::exception &error) {
        // Tested before the general report, since a session end also arrives as a std::exception.
        if (IsSessionEnded(error)) {
            ShowMessage(QLatin1StringView(kSessionEndedMessage));
            return Outcome::SessionEnded;
        }
        ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(QStringLiteral("An unknown error occurred."));
    }
    return Outcome::Done;
}

} // namespace

void CommandRunner::run(const std::function<void()> &handler)
{
    // Dropped, not queued: a second click during a command has no later effect.
    if (m_running)
        return;
    const RunningMark mark(m_running);
    if (runReporting(handler) != Outcome::SessionEnded)
        return;
    // Set before the handler runs, so the handler already sees it. The mark is still held, so
    // commands started from there are ignored.
    m_sessionEnded = true;
    if (m_onSessionEnded)
        runReporting(m_onSessionEnded);
}

void CommandRunner::setSessionEndedHandler(std::function<void()> handler)
{
    m_onSessionEnded = std::move(handler);
}
