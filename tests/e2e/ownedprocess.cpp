/*
 * Starts a child process, reports why a start failed, and on destruction asks it to end before
 * resorting to a kill.
 */
#include "ownedprocess.h"

#include <QFileInfo>

namespace {
constexpr int kStopTimeoutMs = 5000;
}

OwnedProcess::~OwnedProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs))
        m_process.kill();
    // Collects a killed process; after a normal end it returns at once.
    m_process.waitForFinished(kStopTimeoutMs);
}

QString OwnedProcess::start(const QString &program, const QStringList &arguments)
{
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return QFileInfo(program).fileName() + QStringLiteral(" did not start: ") +
               m_process.errorString();
    return {};
}
