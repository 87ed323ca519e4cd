#pragma once

#include "importreport.h"
#include "importrunner.h"

#include <QThread>

class TdmDatabase;

// Runs an import off the window's thread, which must leave the data module
// alone until finished() (a modal progress dialog sees to that). The data
// module's connection passes to the thread for the run and is closed when
// it ends: the next call of the window opens it again with the session.
class ImportThread : public QThread
{
    Q_OBJECT

public:
    ImportThread(TdmDatabase &database, QList<PreviewRow> rows, int window = ImportRunner::kWindow,
                 QObject *parent = nullptr);
    // Cancels a run still going and waits for the entries it has sent.
    ~ImportThread() override;

    ImportRunner &runner() { return m_runner; }
    // Hands the connection over, then starts the run.
    void begin();
    // Valid once finished.
    const ImportReport &report() const { return m_report; }

protected:
    void run() override;

private:
    TdmDatabase &m_database;
    ImportRunner m_runner;
    ImportReport m_report;
};
