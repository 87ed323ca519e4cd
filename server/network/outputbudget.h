#pragma once

#include <QObject>

// The bytes of replies that all connections together have written and the
// clients have not yet taken. While they pass the cap, no connection starts
// another request; roomFreed() tells the waiting ones when they may go on.
// Used on the thread that serves the sockets only.
class OutputBudget : public QObject
{
    Q_OBJECT
public:
    explicit OutputBudget(qint64 capBytes, QObject *parent = nullptr);

    // Changes what one connection has unsent from `from` to `to` bytes.
    void change(qint64 from, qint64 to);
    bool full() const { return m_used >= m_cap; }
    qint64 capBytes() const { return m_cap; }

signals:
    void roomFreed();

private:
    qint64 m_cap;
    qint64 m_used = 0;
};
