#pragma once

#include "healthanalysis.h"
#include "healthreport.h"

#include <QObject>
#include <atomic>
#include <memory>

class QThread;

// Runs a health analysis on a thread of its own, so the window stays
// responsive; progress and the report arrive as signals on this object's
// thread. Starting again, cancelling or destroying the job stops a run under
// way, whose signals then never arrive.
class HealthAnalysisJob : public QObject
{
    Q_OBJECT

public:
    explicit HealthAnalysisJob(QObject *parent = nullptr);
    ~HealthAnalysisJob() override;

    void start(const HealthAnalysis &analysis, QList<HealthEntry> entries);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progressed(qsizetype done, qsizetype total);
    void finished(const HealthReport &report);

private:
    void stopThread();
    void deliver(quint64 run, const std::function<void()> &emitter);

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic_bool> m_stop;
    quint64 m_run = 0;
    bool m_running = false;
};
