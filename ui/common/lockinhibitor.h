#pragma once

#include <QMutex>
#include <QObject>
#include <functional>

// Keeps the vault from locking while a long operation (an import, an export)
// runs: a lock asked for meanwhile waits and happens once the last of them
// has ended, so that no operation is cut off halfway.
//
// Guards may start and end on any thread; the waiting lock always runs on
// the inhibitor's own thread, from its event loop.
class LockInhibitor : public QObject
{
    Q_OBJECT

public:
    // Held for as long as one long operation runs.
    class Guard
    {
    public:
        explicit Guard(LockInhibitor &inhibitor);
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        LockInhibitor &m_inhibitor;
    };

    explicit LockInhibitor(QObject *parent = nullptr);

    bool isHeld() const;
    // Runs lock now if no guard is held, otherwise once the last one ends.
    // Only the latest request waits: locking twice is no better than once.
    void requestLock(std::function<void()> lock);
    // Forgets a waiting lock, e.g. when the user logged out meanwhile.
    void cancelPendingLock();

private:
    void acquire();
    void release();
    void runPendingLock();

    mutable QMutex m_mutex;
    int m_held = 0;
    std::function<void()> m_pendingLock;
};
