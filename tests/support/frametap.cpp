/*
 * Relays TCP traffic between clients and a server and keeps a copy of the frames the clients send.
 * The constructor starts a thread, and the Relay living there pairs each accepted client with a
 * server socket of its own. Client bytes go on unchanged while a FrameReader for that connection
 * parses a copy into frames, which record() appends to m_sent. The query methods read m_sent from
 * the caller's thread, so both sides take m_mutex; the reply budget is an atomic shared between
 * the threads.
 */
#include "frametap.h"

#include "framecodec.h"
#include "protocol.h"

#include <QHash>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Pairs every accepted client with a connection of its own to the server.
class Relay : public QObject
{
public:
    using Recorder = std::function<void(int connection, const QJsonObject &frame)>;
    using Budget = std::shared_ptr<std::atomic<qint64>>;

    Relay(QString host, quint16 port, Recorder record, Budget budget)
        : m_host(std::move(host))
        , m_port(port)
        , m_record(std::move(record))
        , m_budget(std::move(budget))
    {
        connect(&m_listener, &QTcpServer::newConnection, this, &Relay::accept);
    }

    quint16 listen()
    {
        // Port 0 lets the system choose a free port; a returned 0 means that listening failed.
        return m_listener.listen(QHostAddress::LocalHost, 0) ? m_listener.serverPort() : 0;
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting clients, so the queue is emptied.
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            auto *server = new QTcpSocket(client); // freed with its client
            // Both connections of forwardClient share this reader, so a frame split over several
            // reads is completed by a later call.
            auto reader = std::make_shared<FrameReader>();
            const int connection = m_connections++;
            // Runs on the client's readyRead and once more when the server connects; the second
            // sends on what the client wrote before that.
            const auto forwardClient = [this, client, server, reader, connection] {
                if (server->state() != QAbstractSocket::ConnectedState)
                    return; // kept in the client's buffer until the server is there
                const QByteArray bytes = client->readAll();
                reader->append(bytes);
                QJsonObject frame;
                // Frames are recorded before their bytes are written on, so a request is already
                // in m_sent when its reply reaches the client. Bytes that make no complete or
                // valid frame are still forwarded.
                while (reader->next(&frame) == FrameReader::Status::Frame)
                    m_record(connection, frame);
                server->write(bytes);
            };
            connect(client, &QTcpSocket::readyRead, this, forwardClient);
            connect(server, &QTcpSocket::connected, this, forwardClient);
            connect(server, &QTcpSocket::readyRead, this,
                    [this, client, server] { forwardServer(*client, *server); });
            // Either side closing closes the other; disconnectFromHost() first sends what is still
            // waiting to be written.
            connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            server->connectToHost(m_host, m_port);
        }
    }

    void forwardServer(QTcpSocket &client, QTcpSocket &server)
    {
        QByteArray bytes = server.readAll();
        const qint64 budget = m_budget->load();
        // The budget is shared by all connections. With 10 left, a chunk of 4 passes whole and
        // leaves 6; a following chunk of 9 passes 6, leaves 0 and ends its connection. A chunk
        // that uses up the budget exactly does not end it; the next one does.
        if (budget < 0) {
            client.write(bytes);
            return;
        }
        const qint64 passed = std::min<qint64>(budget, bytes.size());
        m_budget->store(budget - passed);
        client.write(bytes.first(passed));
        if (passed < bytes.size()) {
            client.flush();
            client.disconnectFromHost();
            server.abort();
        }
    }

    QString m_host;
    quint16 m_port;
    Recorder m_record;
    Budget m_budget;
    int m_connections = 0;
    // A child of the Relay, so that moveToThread() takes the listener along.
    QTcpServer m_listener{this};
};

} // namespace

FrameTap::FrameTap(const QString &serverHost, quint16 serverPort)
{
    auto relay = std::make_unique<Relay>(
        serverHost, serverPort,
        [this](int connection, const QJsonObject &frame) { record(connection, frame); }, m_budget);
    // Moved before anything listens, so that the sockets are created and used in the tap's thread.
    relay->moveToThread(&m_thread);
    m_relay = relay.release();
    // Nothing else owns the relay after release(); deleteLater() on finished frees it in its own
    // thread.
    QObject::connect(&m_thread, &QThread::finished, m_relay, &QObject::deleteLater);
    m_thread.start();
    // Waits until listen() has run, so port() is final when the constructor returns. The thread
    // must be started by now, or this call would wait forever.
    QMetaObject::invokeMethod(
        m_relay, [this] { m_port = static_cast<Relay *>(m_relay)->listen(); },
        Qt::BlockingQueuedConnection);
}

FrameTap::~FrameTap()
{
    // After wait() the relay can no longer call record(), so m_mutex and m_sent can go.
    m_thread.quit();
    m_thread.wait();
}

QList<QJsonArray> FrameTap::executedValues(const QString &method) const
{
    const QString wireName = QStringLiteral("TServerMethodsKD.") + method;
    const QMutexLocker lock(&m_mutex);
    QList<QJsonArray> values;
    // Values are grouped by prepare: when two connections prepare the same method, all executes of
    // the first prepare come before those of the second.
    for (qsizetype i = 0; i < m_sent.size(); ++i) {
        const QJsonObject &prepare = m_sent[i].frame;
        if (prepare.value(QLatin1StringView(Wire::kOp)).toString() ==
                QLatin1StringView(Wire::kOpPrepare) &&
            prepare.value(QLatin1StringView(Wire::kText)).toString() == wireName)
            values += executesOfCommand(i);
    }
    return values;
}

// Only client frames are recorded, so the handle is learned from the first execute, not from the
// server's answer. After a prepare, the frames execute 7, execute 9, execute 7, close 7 give the
// values of the two executes of 7.
QList<QJsonArray> FrameTap::executesOfCommand(qsizetype prepare) const
{
    QList<QJsonArray> values;
    std::optional<QJsonValue> handle;
    for (qsizetype j = prepare + 1; j < m_sent.size(); ++j) {
        if (m_sent[j].connection != m_sent[prepare].connection)
            continue;
        const QJsonObject &next = m_sent[j].frame;
        const QString op = next.value(QLatin1StringView(Wire::kOp)).toString();
        const QJsonValue nextHandle = next.value(QLatin1StringView(Wire::kHandle));
        // The connection's next frame after the prepare must be an execute; with any other the
        // handle stays unknown and the list empty.
        if (!handle) {
            if (op != QLatin1StringView(Wire::kOpExecute))
                break;
            handle = nextHandle;
        }
        if (nextHandle != *handle)
            continue;
        if (op == QLatin1StringView(Wire::kOpClose))
            break;
        if (op == QLatin1StringView(Wire::kOpExecute))
            values.append(next.value(QLatin1StringView(Wire::kValues)).toArray());
    }
    return values;
}

QStringList FrameTap::sessionsSent() const
{
    const QMutexLocker lock(&m_mutex);
    QStringList sessions;
    for (const Sent &sent : m_sent) {
        const QString session = sent.frame.value(QLatin1StringView(Wire::kSession)).toString();
        // Frames sent without a token read as an empty string and are skipped.
        if (!session.isEmpty() && !sessions.contains(session))
            sessions.append(session);
    }
    return sessions;
}

void FrameTap::breakRepliesAfter(qint64 bytes)
{
    // A negative number lifts the limit again; 0 drops a connection at its next server bytes.
    m_budget->store(bytes);
}

void FrameTap::record(int connection, const QJsonObject &frame)
{
    const QMutexLocker lock(&m_mutex);
    m_sent.append({connection, frame});
}
