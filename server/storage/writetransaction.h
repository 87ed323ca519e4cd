#pragma once

#include <QSqlDatabase>

class StatementRunner;

// A transaction that writes, begun on the calling thread's connection as the
// dialect says; rolled back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(StatementRunner &sql);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_done = false;
};
