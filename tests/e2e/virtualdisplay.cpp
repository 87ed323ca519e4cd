/*
 * Launches Xvfb as a child process and blocks until it has printed the number of the display it
 * took, so name() is usable only after start() has returned an empty text.
 */
#include "virtualdisplay.h"

#include <QStandardPaths>

QString VirtualDisplay::start(int width, int height)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return QStringLiteral("Xvfb is not installed (scripts/setup-deps installs it)");
    // -displayfd 1: Xvfb picks a free display and prints its number on stdout.
    QProcess &xvfb = m_xvfb.process();
    // Only the display number may arrive on the channel that is read below, so error output is
    // kept apart and dropped.
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    const QString failed = m_xvfb.start(
        program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!failed.isEmpty())
        return failed;
    // A read may bring just part of the line, hence the loop; the timeout covers one wait, not the
    // whole loop.
    while (!xvfb.canReadLine()) {
        if (!xvfb.waitForReadyRead(OwnedProcess::kStartTimeoutMs))
            return QStringLiteral("Xvfb named no display within %1 s")
                .arg(OwnedProcess::kStartTimeoutMs / 1000);
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
    return {};
}
