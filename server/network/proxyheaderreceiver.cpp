/*
 * Collects the header as the notifier reports data, against one timer, and ends in exactly one of
 * two ways: readMore() emits received() with the descriptor still open, or fail() closes it and
 * emits failed(). Both first stop the notifier and the timer, so neither can fire afterwards.
 * m_owned tells the destructor whether the descriptor is still its to close.
 */
#include "proxyheaderreceiver.h"

#include "proxyheader.h"
#include "serverlog.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

ProxyHeaderReceiver::ProxyHeaderReceiver(qintptr descriptor, QHostAddress balancer, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_balancer(balancer)
    , m_notifier(descriptor, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &ProxyHeaderReceiver::readMore);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no PROXY header within %1 ms").arg(kTimeoutMs)); });
    // Started once and not restarted by arriving bytes, so the limit covers the whole header,
    // however slowly it trickles in.
    m_timer.start(kTimeoutMs);
}

ProxyHeaderReceiver::~ProxyHeaderReceiver()
{
    if (m_owned)
        ::close(int(m_descriptor));
}

void ProxyHeaderReceiver::readMore()
{
    // Asks for no more than the header still lacks: its fixed part, then
    // the length that part gives.
    ProxyHeader::Result result = ProxyHeader::parse(m_header);
    // An empty m_header asks for 16 bytes; if those announce 12 more, the next pass asks for
    // exactly 12, and the one after finds the header complete.
    while (result.status == ProxyHeader::Status::NeedMore) {
        const qsizetype wanted = result.length - m_header.size();
        const qsizetype had = m_header.size();
        m_header.resize(had + wanted);
        const ssize_t got =
            ::recv(int(m_descriptor), m_header.data() + had, size_t(wanted), MSG_DONTWAIT);
        // Shrinks to what really came; an error, reported as -1, adds nothing.
        m_header.resize(had + std::max<ssize_t>(got, 0));
        if (got == 0)
            return fail(
                QStringLiteral("the balancer closed the connection within the PROXY header"));
        // With nothing to read yet, it returns with the notifier still enabled and is called again
        // when more arrives.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR
                       ? void()
                       : fail(QString::fromLocal8Bit(strerror(errno)));
        result = ProxyHeader::parse(m_header);
    }
    if (result.status == ProxyHeader::Status::Invalid)
        return fail(result.error);
    m_notifier.setEnabled(false);
    m_timer.stop();
    // Cleared before the signal, since ownership passes to the slot and the destructor must not
    // close a descriptor in use elsewhere.
    m_owned = false;
    emit received(m_descriptor, result.source.isNull() ? m_balancer : result.source);
}

void ProxyHeaderReceiver::fail(const QString &reason)
{
    m_notifier.setEnabled(false);
    m_timer.stop();
    ServerLog::line(QStringLiteral("connection from the balancer %1 closed: %2")
                        .arg(m_balancer.toString(), reason));
    ::close(int(m_descriptor));
    m_owned = false;
    emit failed();
}
