/*
 * Starts and ends the session that later runs take up. Login settles the e-mail and the place for
 * the session before it asks for the password, then logs in through the data module, checks the
 * account and only after that saves or prints the token. Logout takes up the kept session, has the
 * server end it and removes the file. In between, TdmDatabase holds the token and the user, and
 * SessionKeeper turns both into text.
 */
#include "sessioncommands.h"

#include "commandoptions.h"
#include "console.h"
#include "dm_database.h"
#include "exitcode.h"
#include "secretinput.h"
#include "sessionkeeper.h"
#include "unit_commonfn.h"
#include "vaultsession.h"

#include <QJsonObject>
#include <exception>

namespace {

const QString kPrintSession = QStringLiteral("print-session");

void rememberEmail(const QString &email)
{
    try {
        WriteConfigString(QLatin1StringView(Settings::kSectionUserDetails),
                          QLatin1StringView(Settings::kKeyEmail), email);
    } catch (const std::exception &error) {
        // The login stands; only the remembered e-mail is lost.
        Console::printError(QString::fromUtf8(error.what()));
    }
}

// The window's checks after an accepted login, with its texts.
void requireUsableAccount(TdmDatabase &database)
{
    QString refusal;
    // Verified is tested first, so an account that is neither verified nor active gets the text
    // about verification.
    if (!database.ud.Verified)
        refusal = QStringLiteral(
            "You are not a verified user.\r\nPlease verify your account then try again.");
    else if (!database.ud.UserActive)
        refusal = QStringLiteral("You are not an active user.\r\nPlease contact Morvale "
                                 "Technologies Ltd for any queries.");
    if (refusal.isEmpty())
        return;
    // The login was accepted, so the server holds a live session although the account may not be
    // used. Logout clears only the local user record and would leave that session open.
    database.EndSession();
    database.Logout();
    throw CliFailure(ExitCode::Refused, refusal);
}

} // namespace

SessionCommands::SessionCommands(TdmDatabase &database, const SessionKeeper &keeper)
    : m_database(database)
    , m_keeper(keeper)
{
}

void SessionCommands::login(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("login"),
        {{kPasswordStdinOption, QStringLiteral("Read the password from standard input.")},
         {kPrintSession,
          QStringLiteral(
              "Print the session for KELDRONA_SESSION instead of keeping it in a file.")}},
        QStringLiteral("[EMAIL]"), 0, 1, arguments);
    if (options.helpShown())
        return;
    const QString email =
        options.arguments().isEmpty() ? LastLoginEmail() : options.arguments().constFirst();
    if (email.isEmpty())
        throw CliFailure(ExitCode::Usage,
                         QStringLiteral("login: give the e-mail; none is remembered yet"));
    const bool keepInFile = !options.isSet(kPrintSession);
    // A printed session needs no folder, so --print-session also works where no runtime folder
    // exists.
    if (keepInFile)
        m_keeper.requireFolder();
    const QString password = SecretInput(options, kPasswordStdinOption, QStringLiteral("Password"));

    VaultSession session(m_database);
    // The login ends the session kept before it, which would otherwise stay live on the server.
    if (keepInFile && !m_keeper.fromVariable())
        if (const std::optional<KeptSession> earlier = m_keeper.load())
            m_database.ResumeSession(earlier->token, earlier->user);
    // LoginSuccessful connects by itself, but answers false when that fails, just as for a wrong
    // password. Connecting here first gives an unreachable server its own exit code, 4 instead of
    // 1.
    session.connect();
    bool accepted = false;
    session.call([&] { accepted = m_database.LoginSuccessful(email, password); });
    if (!accepted)
        throw CliFailure(ExitCode::Refused, QStringLiteral("Login failed, try again."));
    // Done before the account checks, so the e-mail is remembered even when the account is then
    // refused.
    rememberEmail(email);
    requireUsableAccount(m_database);

    const KeptSession kept{m_database.SessionToken(), m_database.ud};
    if (keepInFile)
        m_keeper.save(kept);
    if (options.json()) {
        QJsonObject result{{QStringLiteral("email"), kept.user.Email},
                           {QStringLiteral("userId"), kept.user.UserID}};
        // The token appears in the JSON only when no file keeps it.
        if (!keepInFile)
            result.insert(QStringLiteral("session"), SessionKeeper::encode(kept));
        Console::printJson(result);
    } else if (!keepInFile) {
        Console::printLine(SessionKeeper::encode(kept));
    } else {
        Console::printLine(QStringLiteral("Logged in as %1.").arg(kept.user.Email));
    }
}

void SessionCommands::logout(const QStringList &arguments)
{
    const CommandOptions options(QStringLiteral("logout"), {}, {}, 0, 0, arguments);
    if (options.helpShown())
        return;
    // takeUp and not resume: resume throws when the server is out of reach, and the session file
    // would then stay. The temporary object is enough because token and user are stored in
    // m_database.
    VaultSession(m_database).takeUp(m_keeper);
    // The answer is only noted here. The session is to be forgotten on this side even without a
    // server, so the failure is thrown after the file is gone.
    const bool reachable = m_database.initDSSConnection();
    m_database.EndSession();
    // With the variable set, the file may hold a different session than the one just ended, so it
    // is left alone.
    if (!m_keeper.fromVariable())
        m_keeper.removeFile();
    if (!reachable)
        throw CliFailure(ExitCode::Unreachable,
                         QStringLiteral("Cannot reach the server (%1): the session is forgotten "
                                        "here and ends on the server after a day without use.")
                             .arg(m_database.ConnectionError()));
    if (options.json())
        Console::printJson({{QStringLiteral("loggedOut"), true}});
    else
        Console::printLine(QStringLiteral("Logged out."));
}
