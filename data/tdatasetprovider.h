#pragma once

#include "compacttable.h"
#include "tsqlservermethod.h"

#include <QObject>
#include <QPointer>

// Hands the rows of its dataset to the client datasets that name it.
class TDataSetProvider : public QObject
{
    Q_OBJECT

public:
    explicit TDataSetProvider(QObject *parent = nullptr);
    ~TDataSetProvider() override;

    TSqlServerMethod *DataSet() const { return m_dataSet; }
    void SetDataSet(TSqlServerMethod *dataSet);

    // Opens the dataset when it is closed, takes its rows and closes it again
    // if it was closed before.
    CompactTable GetData();

private:
    QPointer<TSqlServerMethod> m_dataSet;
};
