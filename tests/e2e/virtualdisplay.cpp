#include "virtualdisplay.h"

#include <QStandardPaths>

namespace {
constexpr int kStartTimeoutMs = 15000;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString VirtualDisplay::start(int width, int height)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return QStringLiteral("Xvfb is not installed (scripts/setup-deps installs it)");
    // -displayfd 1: Xvfb picks a free display and prints its number on stdout.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(
        program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("Xvfb did not start: ") + m_process.errorString();
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs))
            return QStringLiteral("Xvfb named no display within 15 s");
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(m_process.readLine().trimmed());
    return {};
}
