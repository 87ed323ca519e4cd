#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>

// A minimal SMTP receiver on a loopback port, on its own thread so that it
// answers while the test blocks on the vault server. Accepts any AUTH PLAIN
// and keeps what it was told.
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

    quint16 startListening(); // the port, 0 on failure
    QList<Received> received() const;

protected:
    void run() override;

private:
    void serve(class QTcpSocket &socket);

    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_stop{false};
    QAtomicInt m_ready;
    mutable QMutex m_mutex;
    QList<Received> m_received;
};
