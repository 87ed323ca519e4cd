#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

// Tells when the program has had no keyboard or mouse input for a set number
// of minutes, and when input comes again after that. The time comes from the clock seam, so that a
// test moves the clock on instead of waiting.
class IdleWatch : public QObject
{
    Q_OBJECT

public:
    explicit IdleWatch(QObject *parent = nullptr);
    ~IdleWatch() override;

    // Counts from now; 0 minutes (or fewer) never reports.
    void start(int minutes);
    void stop();

signals:
    void idleTimeReached();
    // The first input after idleTimeReached; the count starts again from it.
    void inputResumed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    QTimer m_checkTimer{this};
    QDateTime m_lastInput;
    qint64 m_idleSeconds = 0;
    bool m_idleReported = false;
};
