#pragma once

#include "framecodec.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QString>

// A blocking client speaking frames directly, for protocol-level tests.
// Transport failures come back as {"error": ...} objects too, with
// transportFailed() set.
class RawClient
{
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    bool connectTo(const QString &host, quint16 port, int timeoutMs = kDefaultTimeoutMs);
    // From a chosen local address, such as 127.0.0.2, to stand for another client machine.
    bool connectFrom(const QString &localAddress, const QString &host, quint16 port,
                     int timeoutMs = kDefaultTimeoutMs);
    // Over TLS, trusting only these certificates; true once the handshake is done.
    bool connectEncrypted(const QString &host, quint16 port, const QList<QSslCertificate> &trusted,
                          int timeoutMs = kDefaultTimeoutMs);
    bool connectEncryptedFrom(const QString &localAddress, const QString &host, quint16 port,
                              const QList<QSslCertificate> &trusted,
                              int timeoutMs = kDefaultTimeoutMs);
    void disconnect();
    bool isConnected() const;

    // Sends one request and waits for the next frame. Adds an "id" when the
    // request has none, and the session token when one is set.
    QJsonObject request(const QJsonObject &message, int timeoutMs = kDefaultTimeoutMs);
    // prepare (once per method on this connection) and execute; keeps a
    // session token that comes back. A table that comes in several frames is
    // returned whole.
    QJsonObject call(const QString &method, const QJsonArray &values,
                     int timeoutMs = kDefaultTimeoutMs);

    // Prepares a method on this connection unless it was before; true when
    // it is prepared.
    bool prepare(const QString &method);
    // Sends a call (with the session token when one is set) without waiting
    // for its answer, for readFrame() to take; the method is prepared first
    // (waiting for that) unless it was before.
    bool sendCall(const QString &method, const QJsonArray &values);

    void setSession(const QString &token) { m_session = token; }
    QString session() const { return m_session; }

    void sendRaw(const QByteArray &bytes);
    // The next frame from the server, or an error object on timeout/close.
    QJsonObject readFrame(int timeoutMs = kDefaultTimeoutMs);
    // The next frame's JSON text exactly as the server wrote it; empty on
    // timeout, close or a bad frame.
    QByteArray readFrameText(int timeoutMs = kDefaultTimeoutMs);
    // True once the server has closed the connection (waits up to timeoutMs).
    bool waitForClosed(int timeoutMs = kDefaultTimeoutMs);
    bool transportFailed() const { return m_transportFailed; }
    // How many frames after the reply the last call's table took.
    int partsRead() const { return m_partsRead; }

    static QString methodName(const QString &shortName); // "TServerMethodsKD." + name

private:
    bool encryptTo(const QString &host, quint16 port, const QList<QSslCertificate> &trusted,
                   int timeoutMs);
    QJsonObject transportError(const QString &text);
    // The prepare answer; empty when the method was prepared before.
    QJsonObject prepareOnce(const QString &wireName, int timeoutMs);
    QJsonObject executeMessage(const QString &wireName, const QJsonArray &values) const;
    QJsonObject withRemainingRows(QJsonObject reply, int timeoutMs);

    QSslSocket m_socket; // plain TCP unless connectEncrypted() is used
    FrameReader m_reader;
    QString m_session;
    QHash<QString, int> m_handles;
    int m_nextId = 1;
    bool m_transportFailed = false;
    int m_partsRead = 0;
};

// A reply's "values", and the last of them read as a method's true/false result.
QJsonArray valuesOf(const QJsonObject &reply);
bool resultOf(const QJsonObject &reply);
