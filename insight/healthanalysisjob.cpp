/*
 * Runs one analysis at a time on a worker thread and brings its signals back through queued calls.
 * Each run has its own stop flag and number: the flag makes the worker give up at its next
 * progress call, and the number lets deliver drop calls that were queued before the run was
 * replaced or cancelled.
 */
#include "healthanalysisjob.h"

#include <QThread>

HealthAnalysisJob::HealthAnalysisJob(QObject *parent)
    : QObject(parent)
{
}

HealthAnalysisJob::~HealthAnalysisJob()
{
    stopThread();
}

void HealthAnalysisJob::start(const HealthAnalysis &analysis, QList<HealthEntry> entries)
{
    stopThread();
    const quint64 run = ++m_run;
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stop = stop;
    m_running = true;
    m_thread.reset(QThread::create([this, run, stop, analysis, entries = std::move(entries)] {
        const auto progress = [this, run, stop](qsizetype done, qsizetype total) {
            deliver(run, [this, done, total] { emit progressed(done, total); });
            return !stop->load();
        };
        const std::optional<HealthReport> report = analysis.run(entries, progress);
        if (report) {
            deliver(run, [this, report = *report] {
                m_running = false;
                emit finished(report);
            });
        }
    }));
    m_thread->start();
}

void HealthAnalysisJob::cancel()
{
    stopThread();
    // Calls the old worker queued before it ended now carry an outdated number.
    ++m_run;
    m_running = false;
}

void HealthAnalysisJob::stopThread()
{
    if (!m_thread)
        return;
    m_stop->store(true);
    // Blocks until the worker reaches its next progress call and returns. The thread must have
    // ended before the reset, since destroying a running QThread is fatal.
    m_thread->wait();
    m_thread.reset();
}

void HealthAnalysisJob::deliver(quint64 run, const std::function<void()> &emitter)
{
    // Queued to this object's thread, and dropped there when a later run or
    // a cancel has begun since.
    QMetaObject::invokeMethod(
        this,
        [this, run, emitter] {
            if (run == m_run)
                emitter();
        },
        Qt::QueuedConnection);
}
