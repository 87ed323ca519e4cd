#include "commandrunner.h"

#include "messages.h"

#include <QString>
#include <exception>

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
    bool &m_running;
};

} // namespace

void CommandRunner::run(const std::function<void()> &handler)
{
    if (m_running)
        return;
    const RunningMark mark(m_running);
    try {
        handler();
    } catch (const CommandAborted &) {
        // The guard that aborted has already said why.
    } catch (const std::exception &error) {
        ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(QStringLiteral("An unknown error occurred."));
    }
}
