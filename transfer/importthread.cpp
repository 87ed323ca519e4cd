/*
 * Runs the import on a thread of its own, closing the connection before the start and again at the
 * end, so that neither thread takes over the other's open connection.
 */
#include "importthread.h"

#include "dm_database.h"

ImportThread::ImportThread(TdmDatabase &database, QList<PreviewRow> rows, int window,
                           QObject *parent)
    : QThread(parent)
    , m_database(database)
    , m_runner(database, std::move(rows), window)
{
}

ImportThread::~ImportThread()
{
    // Must come before wait(), which would otherwise last for the whole import.
    m_runner.cancel();
    wait();
}

void ImportThread::begin()
{
    m_database.CloseConnection();
    start();
}

void ImportThread::run()
{
    m_report = m_runner.run();
    m_database.CloseConnection();
}
