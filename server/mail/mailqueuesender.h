#pragma once

#include "mailmessage.h"
#include "smtpsender.h"

#include <QObject>
#include <QThread>
#include <atomic>

class MailQueueStore;
class QTimer;

// Delivers the mail queue through SMTP on a thread of its own, so that a
// slow or absent SMTP server holds up no request. A failed delivery is tried
// again after a wait that doubles from kFirstRetrySeconds up to
// kLongestRetrySeconds, until the message expires. Stopping gives a delivery
// under way kStopGraceMs to finish; then it is abandoned and its message
// stays queued.
class MailQueueSender : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFirstRetrySeconds = 1;
    static constexpr qint64 kLongestRetrySeconds = 300;
    static constexpr qint64 kStopGraceMs = 3000;

    MailQueueSender(MailQueueStore &store, QString from, SmtpSender smtp);
    ~MailQueueSender() override;

    void start();
    // Looks at the queue now rather than at the next planned time. Any thread.
    void wake();
    // Returns once the thread has ended, within kStopGraceMs and about a
    // second; nothing is sent afterwards.
    void stop();

private:
    void deliverDue();
    void deliver(const struct QueuedMail &mail, qint64 now);
    void planNextLook();

    MailQueueStore &m_store;
    QString m_from;
    SmtpSender m_smtp;
    QThread m_thread;
    QTimer *m_timer = nullptr;            // lives in m_thread
    std::atomic<qint64> m_abandonAtMs{0}; // 0: not stopping
};
