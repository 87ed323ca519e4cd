#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

// Reads the PROXY header a trusted balancer sends first, straight from the
// accepted socket and not one byte further, so that what follows (a TLS
// handshake, frames) is left for the socket that serves the client.
class ProxyHeaderReceiver : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;

    ProxyHeaderReceiver(qintptr descriptor, QHostAddress balancer, QObject *parent = nullptr);
    ~ProxyHeaderReceiver() override;

signals:
    // The client's address: the header's, or the balancer's for its own
    // connections. The receiver is done with the descriptor.
    void received(qintptr descriptor, const QHostAddress &client);
    // The descriptor is closed; the reason is logged.
    void failed();

private:
    void readMore();
    void fail(const QString &reason);

    qintptr m_descriptor;
    bool m_owned = true; // closed with this object until handed on
    QHostAddress m_balancer;
    QByteArray m_header;
    QSocketNotifier m_notifier;
    QTimer m_timer;
};
