/*
 * Runs a server method as a dataset: Open() prepares a command on the connection, copies the
 * parameters in by name, executes it and loads the first result table. The command lives only for
 * that call, so the rows are held by the dataset itself.
 */
#include "tsqlservermethod.h"

#include "edatabaseerror.h"
#include "methodcatalogue.h"
#include "tdbxcommand.h"
#include "tdbxconnection.h"
#include "tsqlconnection.h"

TSqlServerMethod::TSqlServerMethod(QObject *parent)
    : TTableDataSet(parent)
{
}

TSqlServerMethod::~TSqlServerMethod() = default;

void TSqlServerMethod::SetSQLConnection(TSQLConnection *connection)
{
    m_connection = connection;
}

void TSqlServerMethod::SetServerMethodName(const QString &name)
{
    m_methodName = name;
}

void TSqlServerMethod::Open()
{
    // An open dataset returns its present rows without a new call; changed parameters take effect
    // only after closing and reopening.
    if (Active())
        return;
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("%1 has no connection").arg(m_methodName));
    m_connection->Open();
    const std::unique_ptr<TDBXCommand> command = m_connection->DBXConnection()->CreateCommand();
    command->SetCommandType(QLatin1StringView(kServerMethodCommandType));
    command->SetText(m_methodName);
    command->Prepare();
    // Values go in between Prepare() and ExecuteUpdate(): the names are matched against the
    // prepared command's list, and the call needs them set.
    assignParams(*command);
    command->ExecuteUpdate();
    Load(resultTable(*command));
}

void TSqlServerMethod::assignParams(TDBXCommand &command) const
{
    TDBXParameterList &serverParams = command.Parameters();
    for (const TParam &param : m_params) {
        const int ordinal = serverParams.OrdinalOf(param.Name());
        // Result parameters are checked by name too, though no value is copied for them.
        if (ordinal < 0)
            throw EDatabaseError(
                QStringLiteral("%1 has no parameter '%2'").arg(m_methodName, param.Name()));
        if (param.ParamType() != ParamDirection::Result)
            param.AssignTo(serverParams[ordinal]->Value());
    }
}

CompactTable TSqlServerMethod::resultTable(TDBXCommand &command) const
{
    TDBXParameterList &serverParams = command.Parameters();
    for (int ordinal = 0; ordinal < serverParams.Count(); ++ordinal) {
        TDBXParameter *param = serverParams[ordinal];
        // Both tests are needed, since a method may also return results that are not tables; any
        // further table is ignored.
        if (param->ParameterDirection() == ParamDirection::Result &&
            param->DataType() == ValueKind::Table)
            return TTableDataSet(std::unique_ptr<TDBXReader>(param->Value().GetDBXReader(false)))
                .Table();
    }
    throw EDatabaseError(QStringLiteral("%1 returns no table").arg(m_methodName));
}
