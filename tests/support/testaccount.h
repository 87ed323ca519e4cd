#pragma once

#include <QJsonArray>
#include <QString>
#include <optional>

class RawClient;
class TestServer;

// An account made for a test: created, verified with the mailed code.
struct TestAccount
{
    QString email;
    QString credential; // what a client sends as LoginPWD / pwd
    int userId = 0;

    // The values of AccountCreateNew for this e-mail and credential.
    static QJsonArray createValues(const QString &email, const QString &credential,
                                   const QString &firstName = QStringLiteral("Test"),
                                   const QString &lastName = QStringLiteral("User"));
    // Creates and verifies the account; nothing on any failure.
    static std::optional<TestAccount> createVerified(RawClient &client, const TestServer &server,
                                                     const QString &email,
                                                     const QString &credential);
    // Logs in on the client (which keeps the session); true on success.
    bool login(RawClient &client) const;
    // The item rows piGetList answers this account on the client; empty on an error.
    QJsonArray listRows(RawClient &client) const;
};
