#include "vaultsession.h"

#include "exitcode.h"
#include "sessionended.h"

#include <exception>

VaultSession::VaultSession(TdmDatabase &database)
    : m_database(database)
{
}

void VaultSession::takeUp(const SessionKeeper &keeper)
{
    const std::optional<KeptSession> kept = keeper.load();
    if (!kept)
        throw CliFailure(ExitCode::NoSession,
                         QStringLiteral("Not logged in: run \"keldrona-cli login\" first."));
    m_database.ResumeSession(kept->token, kept->user);
}

void VaultSession::resume(const SessionKeeper &keeper)
{
    takeUp(keeper);
    // Also takes the server's address from the settings, which only a login would otherwise do.
    connect();
}

void VaultSession::connect()
{
    if (!m_database.initDSSConnection())
        throw CliFailure(
            ExitCode::Unreachable,
            QStringLiteral("Cannot reach the server: %1").arg(m_database.ConnectionError()));
}

void VaultSession::call(const std::function<void()> &work)
{
    try {
        work();
    } catch (const CliFailure &) {
        throw;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        if (IsSessionEnded(error))
            throw CliFailure(ExitCode::NoSession,
                             QStringLiteral("The session has ended: log in again."));
        // A connection that broke, or a server gone since it was opened: a
        // call on a connection of its own (the export's password check) fails
        // while this one has not yet seen the server close it.
        if (!m_database.IsConnected() || !m_database.initDSSConnection())
            throw CliFailure(ExitCode::Unreachable,
                             QStringLiteral("Cannot reach the server: %1").arg(text));
        throw CliFailure(ExitCode::Refused, text);
    }
}
