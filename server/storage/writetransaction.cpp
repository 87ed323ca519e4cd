/*
 * The constructor begins the transaction and the destructor rolls it back unless COMMIT succeeded,
 * so an exception that leaves the scope undoes the writes.
 */
#include "writetransaction.h"

#include "sqldialect.h"
#include "statementrunner.h"

#include <QSqlQuery>

WriteTransaction::WriteTransaction(StatementRunner &sql)
    : m_db(sql.connection())
{
    StatementRunner::runOn(m_db, sql.dialect().beginWrite);
}

WriteTransaction::~WriteTransaction()
{
    if (!m_done)
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

void WriteTransaction::commit()
{
    StatementRunner::runOn(m_db, QStringLiteral("COMMIT"));
    m_done = true;
}
