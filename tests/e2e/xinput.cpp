/*
 * Turns clicks and typing into xdotool command lines and runs them against one X display. The
 * input methods only build argument lists; run() starts the program, waits for it and reduces the
 * outcome to an empty text or a message. An input call therefore blocks until xdotool has ended or
 * was killed.
 */
#include "xinput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {
constexpr int kCommandTimeoutMs = 20000;
// Between keystrokes, so that a busy window misses none.
constexpr char kTypingDelayMs[] = "12";
} // namespace

XInput::XInput(QString display)
    : m_display(std::move(display))
{
}

bool XInput::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

QString XInput::click(QPoint globalPosition) const
{
    // --sync holds back the click until the pointer has moved, so the button is not pressed at the
    // old position.
    return run({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                QString::number(globalPosition.x()), QString::number(globalPosition.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

QString XInput::doubleClick(QPoint globalPosition) const
{
    return run({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                QString::number(globalPosition.x()), QString::number(globalPosition.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                QStringLiteral("1")});
}

QString XInput::type(const QString &text) const
{
    // The bare -- ends the options, so a text such as "-5" is typed and not parsed.
    return run({QStringLiteral("type"), QStringLiteral("--delay"),
                QString::fromLatin1(kTypingDelayMs), QStringLiteral("--"), text});
}

QString XInput::key(const QString &keys) const
{
    return run({QStringLiteral("key"), QStringLiteral("--delay"),
                QString::fromLatin1(kTypingDelayMs), keys});
}

QString XInput::run(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xdotool"), arguments);
    // Also false when xdotool could not be started. After a kill the second wait collects the
    // child before QProcess is destroyed.
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("xdotool %1 did not finish").arg(arguments.join(u' '));
    }
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("xdotool %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return {};
}
