#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

class QSslSocket;

// The TLS handshake of one accepted client, bounded in time. Every failure
// is logged with the client's address and why, and closes that connection
// alone. Owns the socket until it is taken.
class TlsHandshake : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;

    TlsHandshake(QSslSocket *socket, const QSslConfiguration &configuration, QString clientAddress,
                 QObject *parent = nullptr);

    // The encrypted socket, no longer watched or owned by this object.
    QSslSocket *takeSocket();

signals:
    void finished(TlsHandshake *handshake, bool encrypted);

private:
    void checkFirstByte();
    void fail(const QString &reason);

    QSslSocket *m_socket;
    QString m_clientAddress;
    QTimer m_timer;
    bool m_done = false;
};
