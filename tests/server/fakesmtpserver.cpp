/*
 * Plays the receiving side of SMTP for tests, with blocking sockets and no event loop. run()
 * listens and starts a thread for each accepted descriptor; serveConnection() wraps the descriptor
 * in a socket, and serve() answers command by command until QUIT, a lost peer or a stop. Finished
 * mails go into m_received under m_mutex, from where received() copies them. The certificate paths
 * and the delay are read by the serving threads without a lock, so they have to be set before the
 * thread starts.
 */
#include "fakesmtpserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

namespace {

// The waits for connections and for lines are cut into pieces this long, so that they notice a
// stop within about 50 ms.
constexpr int kPollMs = 50;

// Hands over the descriptor of every connection it accepts. Several can be
// accepted on one wake-up, so all of them are taken each time: one left in
// a pending list would wait for a later connection to be noticed.
class AcceptingServer : public QTcpServer
{
public:
    QList<qintptr> takeAccepted() { return std::exchange(m_accepted, {}); }

protected:
    // The base version would create a socket on the listening thread; a bare descriptor can be
    // opened on another one.
    void incomingConnection(qintptr socketDescriptor) override { m_accepted << socketDescriptor; }

private:
    QList<qintptr> m_accepted;
};

} // namespace

FakeSmtpServer::~FakeSmtpServer()
{
    // run() and the connection threads use this object's members, so they must have ended before
    // the members go.
    m_stop = true;
    wait();
}

void FakeSmtpServer::useStartTls(const QString &certificatePath, const QString &keyPath)
{
    m_certificatePath = certificatePath;
    m_keyPath = keyPath;
}

quint16 FakeSmtpServer::startListening(quint16 port, int replyDelayMs)
{
    // Carries the wanted port in and, once run() has listened, the real one back.
    m_port = port;
    m_replyDelayMs = replyDelayMs;
    start();
    return m_listening.tryAcquire(1, 5000) ? m_port.load() : quint16(0);
}

QList<FakeSmtpServer::Received> FakeSmtpServer::received() const
{
    const QMutexLocker locker(&m_mutex);
    return m_received;
}

void FakeSmtpServer::run()
{
    AcceptingServer server;
    // On failure the port becomes 0 and the semaphore is still released, so startListening()
    // returns at once; the loop below then does not run.
    m_port = server.listen(QHostAddress::LocalHost, m_port) ? server.serverPort() : 0;
    m_listening.release();
    std::vector<std::unique_ptr<QThread>> connections;
    while (!m_stop && server.isListening()) {
        server.waitForNewConnection(kPollMs);
        for (const qintptr descriptor : server.takeAccepted()) {
            connections.emplace_back(
                QThread::create([this, descriptor] { serveConnection(descriptor); }));
            connections.back()->start();
        }
        // Drops the threads that are done, so the list does not grow with each connection. A
        // QThread must not be destroyed while it runs.
        std::erase_if(connections, [](const auto &thread) { return thread->isFinished(); });
    }
    for (const auto &thread : connections)
        thread->wait();
}

void FakeSmtpServer::serveConnection(qintptr socketDescriptor)
{
    // Made on the serving thread, as a socket belongs to the thread that created it.
    QSslSocket socket;
    if (socket.setSocketDescriptor(socketDescriptor))
        serve(socket);
}

// False once the peer is gone, has been silent for kIdleLimitMs, or the
// server stops.
bool FakeSmtpServer::readLine(QTcpSocket &socket, QByteArray *line) const
{
    // Runs for the whole line: a part of a line arriving does not restart it.
    const QDeadlineTimer idle(kIdleLimitMs);
    while (!socket.canReadLine()) {
        if (m_stop || idle.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(kPollMs);
    }
    *line = socket.readLine();
    // canReadLine() promises a closing line feed; without a carriage return before it, one byte is
    // cut.
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return true;
}

// The message up to its closing "." line; false if it never came.
bool FakeSmtpServer::readData(QTcpSocket &socket, QString *data) const
{
    QByteArray line;
    while (readLine(socket, &line)) {
        if (line == ".")
            return true;
        *data += QString::fromUtf8(line) + "\n";
    }
    return false;
}

void FakeSmtpServer::reply(QTcpSocket &socket, const QByteArray &text) const
{
    if (m_replyDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_replyDelayMs)); // a slow server
    socket.write(text + "\r\n");
    // Pushes the bytes out now, since no event loop runs on this thread to do it.
    socket.flush();
}

bool FakeSmtpServer::startTls(QSslSocket &socket) const
{
    QFile key(m_keyPath);
    if (!key.open(QIODevice::ReadOnly))
        return false;
    socket.setLocalCertificate(m_certificatePath);
    // The file must hold an elliptic-curve key in PEM form, the default encoding of QSslKey.
    socket.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    // Goes out in plain text: the peer begins its handshake after this line.
    reply(socket, "220 ready");
    socket.startServerEncryption();
    return socket.waitForEncrypted(5000);
}

void FakeSmtpServer::serve(QSslSocket &socket)
{
    Received mail;
    QByteArray line;
    reply(socket, "220 fake ESMTP");
    while (readLine(socket, &line)) {
        const QByteArray verb = line.split(' ').constFirst().toUpper();
        // Turns false once the connection is encrypted, so a second EHLO no longer lists STARTTLS.
        const bool offersTls = !m_certificatePath.isEmpty() && !socket.isEncrypted();
        if (verb == "EHLO" || verb == "HELO") {
            reply(socket, offersTls ? "250-fake\r\n250-STARTTLS\r\n250-AUTH PLAIN\r\n250 8BITMIME"
                                    : "250-fake\r\n250-AUTH PLAIN\r\n250 8BITMIME");
        } else if (verb == "STARTTLS" && offersTls) {
            if (!startTls(socket))
                return;
        } else if (verb == "AUTH") {
            const QList<QByteArray> words = line.split(' ');
            // The response may stand on the same line, as the third word; otherwise it is asked
            // for with 334 and read as the next line.
            QByteArray response = words.size() > 2 ? words[2] : QByteArray();
            if (response.isEmpty()) {
                reply(socket, "334 ");
                if (!readLine(socket, &response))
                    return;
            }
            mail.auth = QString::fromUtf8(QByteArray::fromBase64(response));
            reply(socket, "235 accepted");
        } else if (verb == "MAIL") {
            // Skips the 10 characters of "MAIL FROM:" and keeps the rest, angle brackets included;
            // "RCPT TO:" below has 8.
            mail.from = QString::fromUtf8(line.mid(10));
            reply(socket, "250 ok");
        } else if (verb == "RCPT") {
            mail.recipients << QString::fromUtf8(line.mid(8));
            reply(socket, "250 ok");
        } else if (verb == "DATA") {
            reply(socket, "354 go on");
            mail.encrypted = socket.isEncrypted();
            if (!readData(socket, &mail.data))
                return; // cut off: nothing was received
            {
                // Stored before the 250 is sent, so a client that has its answer finds the mail in
                // received().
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
