/*
 * Drives the account calls of a running server through a RawClient, taking the verification code
 * from the server's outbox. Replies carry a "values" array that is read by position. Qt's JSON
 * getters give empty or false values for missing parts, so an error reply ends in the failure
 * result without checks of its own.
 */
#include "testaccount.h"

#include "rawclient.h"
#include "testserver.h"

QJsonArray TestAccount::createValues(const QString &email, const QString &credential,
                                     const QString &firstName, const QString &lastName)
{
    // Position is what counts: of the 19 values, the names are at 2 and 3, the e-mail at 4 and the
    // credential at 5.
    return {QString(), QStringLiteral("Dr"),
            firstName, lastName,
            email,     credential,
            QString(), QString(),
            QString(), QString(),
            QString(), QString(),
            QString(), QStringLiteral("United Kingdom"),
            1,         false,
            false,     0,
            QString()};
}

std::optional<TestAccount> TestAccount::createVerified(RawClient &client, const TestServer &server,
                                                       const QString &email,
                                                       const QString &credential)
{
    const QJsonObject created =
        client.call(QStringLiteral("AccountCreateNew"), createValues(email, credential));
    const QJsonArray values = created.value(QStringLiteral("values")).toArray();
    if (values.size() != 20 || !values[15].toBool() || !values[19].toBool())
        return std::nullopt;
    // The newest mail wins, so an older code sent to the same address is passed over.
    const QString code = server.latestCodeFor(email);
    const QJsonObject verified =
        client.call(QStringLiteral("AccountVerify"), {email, credential, code});
    if (!verified.value(QStringLiteral("values")).toArray().at(3).toBool())
        return std::nullopt;
    return TestAccount{email, credential, values[17].toInt()};
}

bool TestAccount::login(RawClient &client) const
{
    // Dropping the old session first lets the check at the end prove that this login, not an
    // earlier one, set it.
    client.setSession({});
    const QJsonObject reply = client.call(QStringLiteral("AccountLogin"), {email, credential});
    const QJsonArray rows = reply.value(QStringLiteral("values"))
                                .toArray()
                                .at(2)
                                .toObject()
                                .value(QStringLiteral("rows"))
                                .toArray();
    return !rows.isEmpty() && !client.session().isEmpty();
}

QJsonArray TestAccount::listRows(RawClient &client) const
{
    return client.call(QStringLiteral("piGetList"), {userId})
        .value(QStringLiteral("values"))
        .toArray()
        .at(1)
        .toObject()
        .value(QStringLiteral("rows"))
        .toArray();
}
