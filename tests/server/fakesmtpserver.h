#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>

// A minimal SMTP receiver on a loopback port, on its own thread so that it
// answers while the test blocks on the vault server. Accepts any AUTH PLAIN
// and keeps what it was told. It can be made slow: each reply then waits.
class FakeSmtpServer : public QThread
{
public:
    struct Received
    {
        QString auth; // decoded AUTH PLAIN response
        QString from;
        QStringList recipients;
        QString data;
    };

    ~FakeSmtpServer() override;

    // The port (0 picks a free one), or 0 on failure.
    quint16 startListening(quint16 port = 0, int replyDelayMs = 0);
    QList<Received> received() const;

protected:
    void run() override;

private:
    void serve(class QTcpSocket &socket);

    void reply(QTcpSocket &socket, const QByteArray &text) const;

    std::atomic<quint16> m_port{0};
    int m_replyDelayMs = 0;
    std::atomic<bool> m_stop{false};
    QAtomicInt m_ready;
    mutable QMutex m_mutex;
    QList<Received> m_received;
};
