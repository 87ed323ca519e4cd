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

    // Clients still in their handshake, with their address for the log. Keyed
    // as QObject: the last lookup happens while the socket is being destroyed.
    QHash<const QObject *, QString> m_handshaking;
};
