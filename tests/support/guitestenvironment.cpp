/*
 * Sets up a GUI test's surroundings by pointing the process-wide settings folder and shell opener
 * at this object, from constructor to destructor. start() comes next: it starts the server, writes
 * its address to the settings and only then makes the data module. The account helpers talk to
 * that server over a short-lived RawClient of their own.
 */
#include "guitestenvironment.h"

#include "dm_database.h"
#include "rawclient.h"
#include "shellopen.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"

#include <QJsonArray>
#include <QJsonObject>

GuiTestEnvironment::GuiTestEnvironment(QStringList serverArgs)
    : m_server(std::move(serverArgs))
{
    // Set before start() writes any setting, so that the writes land in the temporary folder.
    SetSettingsDirectoryForTesting(m_settings.path());
    SetShellOpenerForTesting(
        [this](const QUrl &url) { m_openedUrls.append(url.toString(QUrl::FullyEncoded)); });
}

GuiTestEnvironment::~GuiTestEnvironment()
{
    // The data module goes while the folder and the opener are still in place. The opener captures
    // this, so it must be replaced before m_openedUrls is destroyed.
    m_database.reset();
    SetShellOpenerForTesting({});
    SetSettingsDirectoryForTesting({});
}

bool GuiTestEnvironment::start()
{
    if (!m_settings.isValid() || !m_server.start())
        return false;
    const QString section = QLatin1StringView(Settings::kSectionRemoteServer);
    WriteConfigString(section, QLatin1StringView(Settings::kKeyServerIP), m_server.host());
    WriteConfigString(section, QLatin1StringView(Settings::kKeyServerPort),
                      QString::number(m_server.port()));
    // database() dereferences this pointer, so it may be used only after start() has returned
    // true.
    m_database = std::make_unique<TdmDatabase>();
    return true;
}

QString GuiTestEnvironment::settingsFilePath() const
{
    return SettingsFilePath();
}

std::optional<TestAccount> GuiTestEnvironment::createVerifiedAccount(const QString &email,
                                                                     const QString &password)
{
    RawClient client;
    if (!client.connectTo(m_server.host(), m_server.port()))
        return std::nullopt;
    return TestAccount::createVerified(client, m_server, email,
                                       EncodeLoginPassword(email, password));
}

bool GuiTestEnvironment::createUnverifiedAccount(const QString &email, const QString &password)
{
    RawClient client;
    if (!client.connectTo(m_server.host(), m_server.port()))
        return false;
    const QJsonObject created =
        client.call(QStringLiteral("AccountCreateNew"),
                    TestAccount::createValues(email, EncodeLoginPassword(email, password)));
    // An error reply has no "values"; at(15) is then undefined and reads as false.
    return created.value(QStringLiteral("values")).toArray().at(15).toBool();
}
