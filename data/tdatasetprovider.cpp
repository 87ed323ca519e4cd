/*
 * Passes rows from a server-method dataset to its caller, leaving that dataset open or closed as
 * it was found.
 */
#include "tdatasetprovider.h"

#include "edatabaseerror.h"
#include "tsqlservermethod.h"

TDataSetProvider::TDataSetProvider(QObject *parent)
    : QObject(parent)
{
}

TDataSetProvider::~TDataSetProvider() = default;

void TDataSetProvider::SetDataSet(TSqlServerMethod *dataSet)
{
    m_dataSet = dataSet;
}

CompactTable TDataSetProvider::GetData()
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Provider %1 has no dataset").arg(objectName()));
    // Read before Open(), which would otherwise hide whether to close afterwards; the rows are
    // taken before that Close().
    const bool wasActive = m_dataSet->Active();
    m_dataSet->Open();
    CompactTable rows = m_dataSet->Table();
    if (!wasActive)
        m_dataSet->Close();
    return rows;
}
