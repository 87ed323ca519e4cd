#pragma once

#include "ownedprocess.h"
#include "probestate.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>

// The built client, run as a portable copy in a folder of its own (so its
// settings file beside it points at the test's server and nobody else's), on
// the test's X display, with its test probe switched on.
class ClientUnderTest
{
public:
    ClientUnderTest(QString display, QString serverHost, quint16 serverPort);

    QString start(); // empty on success, else why not
    bool isRunning() const;
    std::optional<ProbeState> state();
    // Saves window `index` of the last state as the program draws it; the
    // window's place on the screen, or nothing.
    std::optional<QRect> grab(int index, const QString &path);
    QString settingsPath() const;
    QString log() const;

private:
    std::optional<QJsonObject> ask(const QByteArray &command);

    QString m_display;
    QString m_serverHost;
    quint16 m_serverPort;
    QTemporaryDir m_folder;
    OwnedProcess m_client;
};
