#pragma once

#include <QStringList>

class SessionKeeper;
class TdmDatabase;

// import and export: the window's import and export formats and runs,
// with their checks and messages, from a terminal.
class ExchangeCommands
{
public:
    ExchangeCommands(TdmDatabase &database, const SessionKeeper &keeper);

    void importFile(const QStringList &arguments);
    void exportFile(const QStringList &arguments);

private:
    TdmDatabase &m_database;
    const SessionKeeper &m_keeper;
};
