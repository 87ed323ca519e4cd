#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>

class QTcpSocket;

// Accepts clients and hands each on as a socket (a QSslSocket, not yet
// encrypted, when TLS is served) that knows its client's address: the
// connecting peer's, or for a trusted balancer the address its PROXY header
// names. A balancer's connection without a valid header is closed before
// any byte reaches a socket.
class ClientListener : public QTcpServer
{
    Q_OBJECT
public:
    using Subnet = QPair<QHostAddress, int>;

    ClientListener(bool tls, QList<Subnet> trustedProxies, QObject *parent = nullptr);

    static QHostAddress clientAddressOf(const QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool trusted(const QHostAddress &peer) const;
    void handOn(qintptr descriptor, const QHostAddress &client);

    bool m_tls;
    QList<Subnet> m_trustedProxies;
};
