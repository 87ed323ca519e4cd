#include "tconthread.h"

#include "serverprobe.h"
#include "tlspolicy.h"

#include <QEventLoop>
#include <QTimer>

TConThread::TConThread(ServerAddress address, QObject *parent)
    : QThread(parent)
    , m_address(std::move(address))
{
}

TConThread::~TConThread()
{
    requestInterruption();
    // Ends the event loop the monitor is waiting in, and any it would start next.
    quit();
    wait();
}

void TConThread::run()
{
    while (!isInterruptionRequested()) {
        const bool online = ProbeServer();
        if (isInterruptionRequested())
            return;
        emit ServerStateProbed(online);
        sleepUntilNextProbe();
    }
}

bool TConThread::ProbeServer()
{
    bool portValid = false;
    const quint16 port = m_address.port.toUShort(&portValid);
    if (!portValid || port == 0)
        return false;
    try {
        TDBXConnectionOptions options;
        options.host = m_address.host;
        options.port = port;
        options.connectTimeout = kProbeTimeout;
        options.tls = TlsPolicy::ForHost(m_address.host, m_address.certificateFile);
        return ServerProbe::Answers(options);
    } catch (...) {
        // An unreadable certificate file, like any other failure, means offline.
        return false;
    }
}

void TConThread::sleepUntilNextProbe()
{
    QEventLoop loop;
    QTimer::singleShot(kProbeInterval, &loop, &QEventLoop::quit);
    loop.exec();
}
