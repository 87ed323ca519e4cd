#pragma once

#include "framecodec.h"
#include "replyframe.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QSslSocket;
class QTcpSocket;
class TDBXCommand;
class TDBXError;

// Where to connect, how long to wait, and whether to use TLS.
struct TDBXConnectionOptions
{
    QString host;
    quint16 port = 0;
    // Covers name lookup, TCP connect and the TLS handshake together.
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds callTimeout{0};
    std::optional<QSslConfiguration> tls; // none: plain TCP
};

// One open transport connection to the server, on which commands are made.
// Every request blocks the calling thread until its reply, a transport failure
// or the call timeout. A transport failure leaves the connection broken for
// good: IsOpen() turns false and every later request fails at once, since a
// late reply could otherwise be taken for the answer to a newer request.
class TDBXConnection : public std::enable_shared_from_this<TDBXConnection>
{
public:
    // Connects or throws TDBXError; with TLS, only once the handshake has
    // completed and the server's certificate has been verified for the host,
    // so nothing is sent to a server that was not accepted. The session token is shared with the
    // owner, which keeps it across connections: it goes out with every request and is replaced when
    // the server hands out a new one.
    static std::shared_ptr<TDBXConnection> Connect(const TDBXConnectionOptions &options,
                                                   std::shared_ptr<QString> sessionToken);
    ~TDBXConnection();
    TDBXConnection(const TDBXConnection &) = delete;
    TDBXConnection &operator=(const TDBXConnection &) = delete;

    // The one place sockets to the server are made: a TLS socket set up with
    // options.tls and verifying options.host, or a plain one; not connected.
    static std::unique_ptr<QTcpSocket> CreateSocket(const TDBXConnectionOptions &options);

    std::unique_ptr<TDBXCommand> CreateCommand();

    bool IsOpen() const { return m_open; }
    QString Peer() const;
    // How many commands were prepared on this connection (diagnostics).
    int PrepareCount() const { return m_prepareCount; }

    // Sends a request and returns its reply. A reply carrying "error" is raised
    // with the server's own text and leaves the connection usable.
    QJsonObject Request(QJsonObject request);
    // The same with its own limit instead of the call timeout.
    QJsonObject Request(QJsonObject request, std::chrono::milliseconds timeout);
    // The same, the reply left as its text for a reader that knows its shape.
    ReplyFrame RequestFrame(QJsonObject request);
    // Request in two halves, so that several requests go out before their
    // replies come back (the server answers in the order sent). Send returns
    // the request's id once its bytes are written; Receive waits up to the
    // call timeout for that reply. Replies must be received in the order the
    // requests were sent: an earlier one not yet received is skipped.
    qint64 Send(QJsonObject request);
    ReplyFrame Receive(qint64 id);
    // True once the connection can no longer be used, also when the server
    // closed it while nobody was calling (its idle timeout, a restart): a
    // blocking client learns of that only by looking, which this does
    // without waiting.
    bool ClosedByPeer();
    // The next frame of the last request's reply, for a reply in several
    // frames (a table whose rows go on); waits up to the call timeout.
    ReplyFrame NextPart();
    // Sends a request whose reply nobody waits for; its reply is skipped when
    // the next request reads. Never throws: used from destructors.
    void Post(QJsonObject request) noexcept;

private:
    TDBXConnection(const TDBXConnectionOptions &options, std::shared_ptr<QString> sessionToken,
                   std::unique_ptr<QTcpSocket> socket);

    static void startTls(QSslSocket &socket, const TDBXConnectionOptions &options,
                         const QDeadlineTimer &deadline);

    qint64 send(QJsonObject request, const QDeadlineTimer &deadline);
    ReplyFrame receive(qint64 id, const QDeadlineTimer &deadline);
    qint64 queue(QJsonObject request);
    void writeQueued(const QDeadlineTimer &deadline);
    ReplyFrame readReply(qint64 id, const QDeadlineTimer &deadline);
    ReplyFrame readFrame(const QDeadlineTimer &deadline);
    [[noreturn]] void failTransport(const QDeadlineTimer &deadline);
    [[noreturn]] void breakWith(const TDBXError &error);

    TDBXConnectionOptions m_options;
    std::shared_ptr<QString> m_session;
    std::unique_ptr<QTcpSocket> m_socket;
    FrameReader m_reader;
    qint64 m_nextId = 1;
    qint64 m_lastRequestId = 0;
    int m_prepareCount = 0;
    bool m_open = true;
};
