#pragma once

#include "tparams.h"
#include "tsqlconnection.h"
#include "ttabledataset.h"

#include <QPointer>
#include <QString>

class TDBXCommand;

// A dataset whose rows are the table a server method returns. Opening it
// opens the connection when closed, calls the method once with the dataset's
// parameters (matched to the server's by name) and holds the rows.
class TSqlServerMethod : public TTableDataSet
{
    Q_OBJECT

public:
    explicit TSqlServerMethod(QObject *parent = nullptr);
    ~TSqlServerMethod() override;

    TSQLConnection *SQLConnection() const { return m_connection; }
    void SetSQLConnection(TSQLConnection *connection);
    QString ServerMethodName() const { return m_methodName; }
    void SetServerMethodName(const QString &name);
    TParams &Params() { return m_params; }

    void Open();

private:
    void assignParams(TDBXCommand &command) const;
    CompactTable resultTable(TDBXCommand &command) const;

    QPointer<TSQLConnection> m_connection;
    QString m_methodName;
    TParams m_params;
};
