#pragma once

#include <QObject>
#include <functional>

// Thrown to end the running command silently, after a guard has shown its
// message. Not a std::exception, so no error handler mistakes it for a failure.
struct CommandAborted
{
};

[[noreturn]] void AbortCommand();

// Runs the handlers of one window or dialog. An error that escapes a handler
// ends that command and reaches the general error report, leaving the window
// in the state the command reached; a handler started while another of the
// same window is still running (from a nested event loop) is ignored.
//
// The server's word that the session has ended elsewhere is no failure of the
// command: the user is told so in plain words, then the session-ended handler
// runs (the main window goes back to its login view; a dialog keeps what was
// typed).
class CommandRunner
{
public:
    void run(const std::function<void()> &handler);
    bool isRunning() const { return m_running; }
    void setSessionEndedHandler(std::function<void()> handler);
    // True once a command of this runner has met the session's end.
    bool sessionEnded() const { return m_sessionEnded; }

    // Connects signal to a handler of receiver that runs as a command.
    template<class Sender, class Signal, class Receiver>
    void bind(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
    {
        QObject::connect(sender, signal, receiver, [this, receiver, handler] {
            run([receiver, handler] { (receiver->*handler)(); });
        });
    }

private:
    bool m_running = false;
    bool m_sessionEnded = false;
    std::function<void()> m_onSessionEnded;
};

// Shown once when the server says the session has ended.
extern const char kSessionEndedMessage[];
