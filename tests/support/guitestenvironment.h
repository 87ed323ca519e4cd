#pragma once

#include "scriptedmessages.h"
#include "testaccount.h"
#include "testserver.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class TdmDatabase;

// Everything a window or dialog test stands on: a real server on a loopback
// port, a temporary settings folder whose file points at it, the data
// module, scripted message answers and recorded shell openings. Make one per
// test function (init/cleanup) so that no state leaks between tests.
class GuiTestEnvironment
{
public:
    explicit GuiTestEnvironment(QStringList serverArgs = {});
    ~GuiTestEnvironment();
    GuiTestEnvironment(const GuiTestEnvironment &) = delete;
    GuiTestEnvironment &operator=(const GuiTestEnvironment &) = delete;

    // Starts the server and writes the settings file; false when either fails.
    bool start();

    TestServer &server() { return m_server; }
    ScriptedMessages &messages() { return m_messages; }
    TdmDatabase &database() { return *m_database; }
    QString settingsFolder() const { return m_settings.path(); }
    QString settingsFilePath() const;
    // Every URL handed to ShellOpen, fully encoded, in order.
    const QStringList &openedUrls() const { return m_openedUrls; }

    // A verified account whose password is typed as given (the credential is
    // derived as the client does); nothing on failure.
    // Its names are TestAccount's ("Test", "User").
    std::optional<TestAccount> createVerifiedAccount(const QString &email, const QString &password);
    // An account left unverified.
    bool createUnverifiedAccount(const QString &email, const QString &password);

private:
    TestServer m_server;
    QTemporaryDir m_settings;
    ScriptedMessages m_messages;
    std::unique_ptr<TdmDatabase> m_database;
    QStringList m_openedUrls;
};
