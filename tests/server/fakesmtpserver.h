#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <atomic>

class QSslSocket;
class QTcpSocket;

// A minimal SMTP receiver on a loopback port. It listens on a thread of its
// own, so that it answers while the test blocks on the vault server, and
// serves each connection on a thread of its own, so that one open connection
// never keeps another waiting. Accepts any AUTH PLAIN and keeps what it was
// told. It can be made slow: each reply then waits. It offers STARTTLS
// when given a certificate.
class FakeSmtpServer : public QThread
{
public:
    struct Received
    {
        QString auth; // decoded AUTH PLAIN response
        QString from;
        QStringList recipients;
        QString data;
        bool encrypted = false; // sent after STARTTLS
    };

    // A connection silent this long is closed: longer than any SMTP try of
    // the vault server lasts.
    static constexpr int kIdleLimitMs = 30000;

    ~FakeSmtpServer() override;

    // Offers STARTTLS with this PEM certificate and key (before startListening()).
    void useStartTls(const QString &certificatePath, const QString &keyPath);
    // The port (0 picks a free one), or 0 on failure.
    quint16 startListening(quint16 port = 0, int replyDelayMs = 0);
    QList<Received> received() const;

protected:
    void run() override;

private:
    void serveConnection(qintptr socketDescriptor);
    void serve(QSslSocket &socket);
    bool startTls(QSslSocket &socket) const;
    bool readLine(QTcpSocket &socket, QByteArray *line) const;
    bool readData(QTcpSocket &socket, QString *data) const;
    void reply(QTcpSocket &socket, const QByteArray &text) const;

    std::atomic<quint16> m_port{0};
    int m_replyDelayMs = 0;
    QString m_certificatePath;
    QString m_keyPath;
    std::atomic<bool> m_stop{false};
    QSemaphore m_listening;
    mutable QMutex m_mutex;
    QList<Received> m_received;
};
