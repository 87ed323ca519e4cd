#include "fakesmtpserver.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

bool readLine(QTcpSocket &socket, QByteArray *line, const std::atomic<bool> &stop)
{
    while (!socket.canReadLine()) {
        if (stop || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(50);
    }
    *line = socket.readLine();
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return true;
}

} // namespace

void FakeSmtpServer::reply(QTcpSocket &socket, const QByteArray &text) const
{
    if (m_replyDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_replyDelayMs)); // a slow server
    socket.write(text + "\r\n");
    socket.flush();
}

FakeSmtpServer::~FakeSmtpServer()
{
    m_stop = true;
    wait();
}

quint16 FakeSmtpServer::startListening(quint16 port, int replyDelayMs)
{
    m_port = port;
    m_replyDelayMs = replyDelayMs;
    start();
    const QDeadlineTimer deadline(5000);
    while (!m_ready.loadAcquire() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    return m_port;
}

QList<FakeSmtpServer::Received> FakeSmtpServer::received() const
{
    const QMutexLocker locker(&m_mutex);
    return m_received;
}

void FakeSmtpServer::run()
{
    QTcpServer server;
    m_port = server.listen(QHostAddress::LocalHost, m_port) ? server.serverPort() : 0;
    m_ready.storeRelease(1);
    while (!m_stop && server.isListening()) {
        if (!server.waitForNewConnection(50))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        serve(*socket);
    }
}

void FakeSmtpServer::serve(QTcpSocket &socket)
{
    Received mail;
    QByteArray line;
    reply(socket, "220 fake ESMTP");
    while (readLine(socket, &line, m_stop)) {
        const QByteArray verb = line.split(' ').constFirst().toUpper();
        if (verb == "EHLO" || verb == "HELO") {
            reply(socket, "250-fake\r\n250-AUTH PLAIN\r\n250 8BITMIME");
        } else if (verb == "AUTH") {
            const QList<QByteArray> words = line.split(' ');
            QByteArray response = words.size() > 2 ? words[2] : QByteArray();
            if (response.isEmpty()) {
                reply(socket, "334 ");
                if (!readLine(socket, &response, m_stop))
                    return;
            }
            mail.auth = QString::fromUtf8(QByteArray::fromBase64(response));
            reply(socket, "235 accepted");
        } else if (verb == "MAIL") {
            mail.from = QString::fromUtf8(line.mid(10));
            reply(socket, "250 ok");
        } else if (verb == "RCPT") {
            mail.recipients << QString::fromUtf8(line.mid(8));
            reply(socket, "250 ok");
        } else if (verb == "DATA") {
            reply(socket, "354 go on");
            while (readLine(socket, &line, m_stop) && line != ".")
                mail.data += QString::fromUtf8(line) + "\n";
            {
                const QMutexLocker locker(&m_mutex);
                m_received << mail;
            }
            reply(socket, "250 queued");
        } else if (verb == "QUIT") {
            reply(socket, "221 bye");
            return;
        } else {
            reply(socket, "250 ok");
        }
    }
}
