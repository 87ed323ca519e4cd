#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A program the test starts and owns. It is stopped when this goes
// (terminated, killed if it lingers), so no run leaves one behind.
class OwnedProcess
{
public:
    static constexpr int kStartTimeoutMs = 15000;

    OwnedProcess() = default;
    ~OwnedProcess();
    OwnedProcess(const OwnedProcess &) = delete;
    OwnedProcess &operator=(const OwnedProcess &) = delete;

    // Empty once the program runs, else why it does not. Set the process's
    // channels and environment through process() before.
    QString start(const QString &program, const QStringList &arguments);
    QProcess &process() { return m_process; }
    const QProcess &process() const { return m_process; }

private:
    QProcess m_process;
};
