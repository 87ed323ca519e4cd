#pragma once

#include "serveraddress.h"

#include <QThread>
#include <chrono>

// The connectivity monitor: every five seconds it opens a connection of its
// own to the vault server (same host, port and TLS policy as the data
// module's), asks for a ping, closes the connection again and reports whether
// the server answered. Reports go out by value through ServerStateProbed,
// which the window receives on the UI thread.
//
// Every wait (name lookup, connect, TLS handshake, the ping, the sleep) runs
// in an event loop of this thread, so destroying the monitor stops it at once
// wherever it is in its cycle.
class TConThread : public QThread
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kProbeInterval{5000};
    // Covers lookup, connect, handshake and the ping's answer together.
    static constexpr std::chrono::milliseconds kProbeTimeout{3000};

    // Takes the server address on the calling (UI) thread; start() begins probing.
    explicit TConThread(ServerAddress address, QObject *parent = nullptr);
    // Interrupts whatever the monitor is doing and waits for it to end.
    ~TConThread() override;

signals:
    void ServerStateProbed(bool online);

protected:
    void run() override;

private:
    // One probe: true when the server answered the ping at protocol level.
    bool ProbeServer();
    void sleepUntilNextProbe();

    const ServerAddress m_address;
};
