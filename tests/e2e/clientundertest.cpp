/*
 * Runs a private copy of the client and talks to the probe inside it over standard input and
 * output. start() lays out the folder, settings and environment, then launches the program;
 * state() and grab() each send one command line through ask() and turn the JSON answer into a
 * value. Both give nothing when the client is not running, does not answer in time or answers with
 * an error.
 */
#include "clientundertest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace {
// Limits each wait for more output, not the whole exchange; other output from the client starts
// the wait afresh.
constexpr int kAnswerTimeoutMs = 10000;
} // namespace

ClientUnderTest::ClientUnderTest(QString display, QString serverHost, quint16 serverPort)
    : m_display(std::move(display))
    , m_serverHost(std::move(serverHost))
    , m_serverPort(serverPort)
{
}

QString ClientUnderTest::settingsPath() const
{
    return m_folder.filePath(QStringLiteral("morvalekd.cpf"));
}

QString ClientUnderTest::log() const
{
    QFile file(m_folder.filePath(QStringLiteral("client.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ClientUnderTest::start()
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    const QString program = m_folder.filePath(QStringLiteral("keldrona"));
    // QFile::copy does not overwrite, so a second start() on the same object fails here.
    if (!QFile::copy(QStringLiteral(KELDRONA_CLIENT_BINARY), program))
        return QStringLiteral("cannot copy " KELDRONA_CLIENT_BINARY);
    QFile settings(settingsPath());
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write(QStringLiteral("[Remote Server]\nServer IP=%1\nServer port=%2\n")
                           .arg(m_serverHost)
                           .arg(m_serverPort)
                           .toUtf8()) < 0)
        return QStringLiteral("cannot write ") + settingsPath();
    // Closing flushes the text to disk before the client reads it.
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Together with removing WAYLAND_DISPLAY below, this keeps the client on the test's X display
    // even when the tests run in a Wayland session.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("KELDRONA_TEST_PROBE"), QStringLiteral("1"));
    // Same look on every machine: no desktop theme, no scaling.
    environment.insert(QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("Fusion"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess &process = m_client.process();
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_folder.path());
    // Errors go to the file that log() reads, which leaves standard output to be read for answers.
    process.setStandardErrorFile(m_folder.filePath(QStringLiteral("client.log")));
    return m_client.start(program, {});
}

bool ClientUnderTest::isRunning() const
{
    return m_client.process().state() == QProcess::Running;
}

std::optional<QJsonObject> ClientUnderTest::ask(const QByteArray &command)
{
    if (!isRunning())
        return std::nullopt;
    QProcess &process = m_client.process();
    process.write(command + '\n');
    while (true) {
        // Waits for a complete line, since an answer can arrive in pieces.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(kAnswerTimeoutMs))
                return std::nullopt;
        }
        // Lines that are not JSON objects with a "probe" key are the client's other output and are
        // skipped.
        const QJsonDocument line = QJsonDocument::fromJson(process.readLine());
        if (line.isObject() && line.object().contains("probe"))
            return line.object();
    }
}

std::optional<ProbeState> ClientUnderTest::state()
{
    const std::optional<QJsonObject> answer = ask("state");
    if (!answer || (*answer)["probe"] != QStringLiteral("state"))
        return std::nullopt;
    return ProbeState(*answer);
}

std::optional<QRect> ClientUnderTest::grab(int index, const QString &path)
{
    const std::optional<QJsonObject> answer =
        ask("grab " + QByteArray::number(index) + ' ' + QFile::encodeName(path));
    if (!answer || (*answer)["probe"] != QStringLiteral("grab"))
        return std::nullopt;
    return QRect((*answer)["x"].toInt(), (*answer)["y"].toInt(), (*answer)["w"].toInt(),
                 (*answer)["h"].toInt());
}
