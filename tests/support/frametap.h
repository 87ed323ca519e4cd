#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

class QObject;

// Sits between a client and the real server on a loopback port of its own:
// passes every byte through unchanged, both ways, and keeps a copy of each
// frame the client sends. It runs in a thread of its own, so that a client
// blocking the test's thread is still relayed.
class FrameTap
{
public:
    FrameTap(const QString &serverHost, quint16 serverPort);
    ~FrameTap();
    FrameTap(const FrameTap &) = delete;
    FrameTap &operator=(const FrameTap &) = delete;

    quint16 port() const { return m_port; }
    // The "values" of each execute of a command prepared for method
    // ("AccountLogin"), in order: the first execute after the prepare on the
    // same connection gives the command's handle, and every later execute
    // with that handle counts too, until the handle is closed.
    QList<QJsonArray> executedValues(const QString &method) const;
    // Each session token the clients sent, once, in the order first sent.
    QStringList sessionsSent() const;
    // From now on, passes only so many more bytes from the server to the
    // clients, then drops the connection that would pass more: a reply
    // broken off part-way.
    void breakRepliesAfter(qint64 bytes);

private:
    struct Sent
    {
        int connection;
        QJsonObject frame;
    };

    void record(int connection, const QJsonObject &frame);
    // Called with m_mutex held.
    QList<QJsonArray> executesOfCommand(qsizetype prepare) const;

    QThread m_thread;
    QObject *m_relay = nullptr; // lives in m_thread, deleted when it finishes
    quint16 m_port = 0;
    // Server bytes still passed on; negative: no limit.
    std::shared_ptr<std::atomic<qint64>> m_budget = std::make_shared<std::atomic<qint64>>(-1);
    mutable QMutex m_mutex;
    QList<Sent> m_sent;
};
