#pragma once

#include <QStringList>

class SessionKeeper;
class TdmDatabase;

// login and logout: the session that the other commands take up.
class SessionCommands
{
public:
    SessionCommands(TdmDatabase &database, const SessionKeeper &keeper);

    void login(const QStringList &arguments);
    void logout(const QStringList &arguments);

private:
    TdmDatabase &m_database;
    const SessionKeeper &m_keeper;
};
