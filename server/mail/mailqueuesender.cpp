/*
 * Sends queued mail one message at a time on m_thread. A timer living in that thread runs
 * deliverDue(), which takes messages until none is due, hands each to deliver() for one SMTP try,
 * and then lets planNextLook() set the timer again. wake() queues the same call from outside.
 * stop() reaches a running delivery through m_abandonAtMs: once that is set, no further message is
 * taken.
 */
#include "mailqueuesender.h"

#include "mailqueuestore.h"
#include "serverlog.h"
#include "storeerror.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace {

constexpr qint64 kIdleLookSeconds = 30;
// How long a message taken for delivery is kept from other instances: well
// over one SMTP try (30 s at most).
constexpr qint64 kClaimSeconds = 120;

// attempts counts the failed tries, the latest included: 1 gives 1 s, 2 gives 2 s, 9 gives 256 s.
// For 10 the doubling reaches 512 and is cut to 300; the loop ends there, so a large count cannot
// overflow.
qint64 retryWait(int attempts)
{
    qint64 wait = MailQueueSender::kFirstRetrySeconds;
    for (int i = 1; i < attempts && wait < MailQueueSender::kLongestRetrySeconds; ++i)
        wait *= 2;
    return std::min(wait, MailQueueSender::kLongestRetrySeconds);
}

} // namespace

MailQueueSender::MailQueueSender(MailQueueStore &store, QString from, SmtpSender smtp)
    : m_store(store)
    , m_from(std::move(from))
    , m_smtp(std::move(smtp))
{
    m_thread.setObjectName(QStringLiteral("mail queue"));
}

MailQueueSender::~MailQueueSender()
{
    stop();
}

void MailQueueSender::stop()
{
    // A second call, such as the destructor's after an explicit stop(), keeps the first deadline
    // and so does not lengthen the grace.
    if (m_abandonAtMs.load() == 0)
        m_abandonAtMs = QDateTime::currentMSecsSinceEpoch() + kStopGraceMs;
    m_thread.quit();
    m_thread.wait();
}

void MailQueueSender::start()
{
    m_timer = new QTimer;
    m_timer->setSingleShot(true);
    // The timer has no parent, since Qt refuses to move an object that has one. As context of the
    // connection below it makes deliverDue() run in m_thread.
    m_timer->moveToThread(&m_thread);
    connect(m_timer, &QTimer::timeout, m_timer, [this] { deliverDue(); });
    connect(&m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    m_thread.start();
    wake();
}

void MailQueueSender::wake()
{
    QMetaObject::invokeMethod(
        m_timer, [this] { deliverDue(); }, Qt::QueuedConnection);
}

void MailQueueSender::deliverDue()
{
    try {
        while (m_abandonAtMs.load() == 0) {
            const auto mail =
                m_store.nextDueMail(QDateTime::currentSecsSinceEpoch(), kClaimSeconds);
            if (!mail)
                break;
            deliver(*mail, QDateTime::currentSecsSinceEpoch());
        }
    } catch (const StoreError &failure) {
        ServerLog::line(
            QStringLiteral("mail queue: %1").arg(QString::fromStdString(failure.what())));
    }
    planNextLook();
}

void MailQueueSender::deliver(const QueuedMail &mail, qint64 now)
{
    QString error;
    // Serves twice: libcurl asks it during the send, and afterwards it tells a shutdown from an
    // SMTP failure; only the latter raises the attempt count.
    const auto pastGrace = [this] {
        const qint64 abandonAt = m_abandonAtMs.load();
        return abandonAt != 0 && QDateTime::currentMSecsSinceEpoch() >= abandonAt;
    };
    if (m_smtp.send(MailMessage{m_from, mail.to, mail.subject, mail.body}, &error, pastGrace)) {
        m_store.mailDelivered(mail.id);
        ServerLog::line(QStringLiteral("mail \"%1\" sent to %2").arg(mail.subject, mail.to));
        return;
    }
    if (pastGrace()) {
        // Not the SMTP server's failure: due again at once for the next start.
        m_store.mailDeferred(mail.id, mail.attempts, now);
        ServerLog::line(QStringLiteral("mail \"%1\" to %2 abandoned at shutdown; kept queued")
                            .arg(mail.subject, mail.to));
        return;
    }
    const int attempts = mail.attempts + 1;
    const qint64 wait = retryWait(attempts);
    m_store.mailDeferred(mail.id, attempts, now + wait);
    ServerLog::line(QStringLiteral("mail \"%1\" to %2 failed (try %3), next try in %4 s: %5")
                        .arg(mail.subject, mail.to)
                        .arg(attempts)
                        .arg(wait)
                        .arg(error));
}

void MailQueueSender::planNextLook()
{
    qint64 waitSeconds = kIdleLookSeconds;
    try {
        // A message 5 s overdue gives 0, one due in 12 s gives 12, one due in 300 s gives 30; an
        // empty queue keeps the idle wait.
        if (const auto due = m_store.nextMailDueAt())
            waitSeconds =
                std::clamp<qint64>(*due - QDateTime::currentSecsSinceEpoch(), 0, kIdleLookSeconds);
    } catch (const StoreError &) {
        // Looked at again after the idle wait.
    }
    m_timer->start(std::chrono::seconds(waitSeconds));
}
