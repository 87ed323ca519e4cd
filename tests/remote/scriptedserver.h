#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThread>

class QObject;

// A peer that answers each request with fixed bytes chosen by the request's
// "op", "%ID%" replaced by the request's id padded with blanks to the same
// width (ids up to 9999). It stands in for the server only
// where the real one would never answer that way: broken frames, replies that
// do not fit the request. It runs in a thread of its own, so that a client
// blocking the test's thread is still answered.
class ScriptedServer
{
public:
    explicit ScriptedServer(QHash<QString, QByteArray> repliesByOp);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    quint16 port() const { return m_port; }

    // A frame around any bytes, valid JSON or not.
    static QByteArray frame(const QByteArray &body);

private:
    QThread m_thread;
    QObject *m_peer = nullptr; // lives in m_thread, deleted when it finishes
    quint16 m_port = 0;
};
