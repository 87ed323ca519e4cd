#pragma once

#include <QHash>
#include <QSslServer>

// The TLS listener: hands a client on only once its handshake has completed,
// and logs every handshake that fails, with the client's address and why.
// A failed handshake closes that connection alone.
class TlsListener : public QSslServer
{
    Q_OBJECT
public:
    explicit TlsListener(const QSslConfiguration &configuration, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void watch(QSslSocket *socket);
    void fail(QSslSocket *socket, const QString &reason);

    // Context of every connection to a watched socket. Not this listener:
    // QSslServer drops its own connections to a socket it is done with, and
    // would take ours along, leaving entries that a later socket at the same
    // address would be mistaken for.
    QObject m_watcher;
    // Clients still in their handshake, with their address for the log. Keyed
    // as QObject: the last lookup happens while the socket is being destroyed.
    QHash<const QObject *, QString> m_handshaking;
};
