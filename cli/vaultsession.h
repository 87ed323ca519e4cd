#pragma once

#include "dm_database.h"
#include "sessionkeeper.h"

#include <functional>

// The data module for one command, and the translation of what goes wrong
// on the way to the server into this program's exit codes: no connection
// is ExitCode::Unreachable, an ended session ExitCode::NoSession, any other
// error of the server ExitCode::Refused.
class VaultSession
{
public:
    explicit VaultSession(TdmDatabase &database);

    // Takes up the kept session; throws ExitCode::NoSession without one.
    void takeUp(const SessionKeeper &keeper);
    // Takes up the kept session and connects; throws ExitCode::NoSession
    // without one, ExitCode::Unreachable when no connection opens.
    void resume(const SessionKeeper &keeper);
    // Opens the connection; throws ExitCode::Unreachable when it cannot.
    void connect();
    // Runs a call to the server, turning its errors into CliFailure.
    void call(const std::function<void()> &work);

private:
    TdmDatabase &m_database;
};
