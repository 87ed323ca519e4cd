/*
 * Routes each remote call to its handler and turns whatever the handler throws into the call's
 * error. The constructor fills a table indexed by MethodId, with account and vault methods bound
 * to the two member objects and the small ones written in place. execute looks the handler up and
 * runs it; logout has its own way in through endSession. The table is not changed after
 * construction.
 */
#include "servermethods.h"

#include "inputlimits.h"
#include "methoderror.h"
#include "serverlog.h"
#include "sessionregistry.h"

#include <stdexcept>

namespace {

// The position fixes the CountryID, counted from 1: Australia is 1 and United States 26. A name
// put in the middle would renumber those after it.
const char *const kCountries[] = {
    "Australia",      "Austria",       "Belgium",      "Canada",      "Denmark", "Finland",
    "France",         "Germany",       "Greece",       "India",       "Ireland", "Italy",
    "Japan",          "Luxembourg",    "Netherlands",  "New Zealand", "Norway",  "Poland",
    "Portugal",       "Singapore",     "South Africa", "Spain",       "Sweden",  "Switzerland",
    "United Kingdom", "United States",
};

} // namespace

ServerMethods::ServerMethods(const ServerServices &services)
    : m_sessions(services.sessions)
    , m_accounts(services)
    , m_items(services)
{
    // Each handler keeps a raw pointer to m_accounts or m_items of this object. The handlers of a
    // copy would still call into the original.
    auto bind = [this](MethodId id, auto member, auto *target) {
        handler(id) = [member, target](MethodCall &call) {
            (target->*member)(call);
        };
    };
    bind(MethodId::AccountCreateNew, &AccountMethods::createNew, &m_accounts);
    bind(MethodId::AccountVerify, &AccountMethods::verify, &m_accounts);
    bind(MethodId::AccountLogin, &AccountMethods::login, &m_accounts);
    bind(MethodId::AccountEmailPW, &AccountMethods::emailPassword, &m_accounts);
    bind(MethodId::AccountChangePW, &AccountMethods::changePassword, &m_accounts);
    bind(MethodId::AccountResetPW_req, &AccountMethods::requestReset, &m_accounts);
    bind(MethodId::AccountResetPW, &AccountMethods::reset, &m_accounts);
    bind(MethodId::piGetList, &ItemMethods::list, &m_items);
    bind(MethodId::piCreateNew, &ItemMethods::create, &m_items);
    bind(MethodId::piEdit, &ItemMethods::edit, &m_items);
    bind(MethodId::piDel, &ItemMethods::remove, &m_items);
    // Does nothing, but has to be there: the check at the end of the constructor rejects a method
    // without a handler.
    handler(MethodId::DSServerModuleCreate) = [](MethodCall &) {
    };
    handler(MethodId::EchoString) = [](MethodCall &call) {
        InputLimits::checkCeiling(call);
        call.setResult(call.text("Value"));
    };
    handler(MethodId::ReverseString) = [](MethodCall &call) {
        InputLimits::checkCeiling(call);
        call.setResult(reversed(call.text("Value")));
    };
    handler(MethodId::getCountries) = [](MethodCall &call) {
        call.setResult(QVariant::fromValue(countries()));
    };
    handler(MethodId::getUserTypes) = [](MethodCall &call) {
        call.setResult(QVariant::fromValue(userTypes()));
    };
    // Stops construction when a catalogue method was not bound, rather than leaving an empty
    // std::function to throw at its first call.
    for (const MethodSpec &method : methodCatalogue())
        if (!handler(method.id))
            throw std::logic_error("no handler for " + method.wireName.toStdString());
}

ServerMethods::Handler &ServerMethods::handler(MethodId id)
{
    return m_handlers[static_cast<size_t>(id)];
}

void ServerMethods::execute(MethodCall &call)
{
    ServerLog::line(QStringLiteral("call %1 from %2").arg(call.method->wireName, call.peer));
    try {
        // A MethodError's text and code go to the caller as they are. The text of other exceptions
        // goes to the log alone, and the caller gets a general message.
        handler(call.method->id)(call);
    } catch (const MethodError &refusal) {
        call.error = refusal.text;
        call.errorCode = refusal.code;
        // A handler may have set a token before it threw; a call that ends in an error must not
        // hand one out.
        call.newSession.clear();
    } catch (const std::exception &failure) {
        ServerLog::line(QStringLiteral("%1 failed: %2")
                            .arg(call.method->wireName, QString::fromUtf8(failure.what())));
        call.error = QStringLiteral("the server could not complete %1; try again later")
                         .arg(call.method->shortName());
        call.newSession.clear();
    }
}

std::optional<QString> ServerMethods::endSession(const QString &token)
{
    // Logout does not pass through execute, so exceptions have to be caught here as well.
    try {
        m_sessions.end(token);
        return std::nullopt;
    } catch (const std::exception &failure) {
        ServerLog::line(QStringLiteral("logout failed: %1").arg(QString::fromUtf8(failure.what())));
        return QStringLiteral("the server could not end the session; try again later");
    }
}

WireTable ServerMethods::countries()
{
    WireTable table{{{QStringLiteral("CountryID"), ValueKind::Integer},
                     {QStringLiteral("Country"), ValueKind::Text}},
                    {}};
    int id = 1;
    for (const char *name : kCountries)
        table.rows.append(QVariantList{id++, QString::fromLatin1(name)});
    return table;
}

WireTable ServerMethods::userTypes()
{
    return {{{QStringLiteral("UserTypeID"), ValueKind::Integer},
             {QStringLiteral("UserType"), ValueKind::Text}},
            {{1, QStringLiteral("Individual")},
             {2, QStringLiteral("Company")},
             {3, QStringLiteral("Company & Individual")}}};
}

QString ServerMethods::reversed(const QString &text)
{
    // By code point, so that characters outside the BMP stay whole.
    const QList<uint> points = text.toUcs4();
    QString result;
    // Reversing keeps the number of UTF-16 units: "a😀b" has three code points in four units, and
    // so has "b😀a". A combining mark is a code point of its own and ends up before its letter.
    result.reserve(text.size());
    for (auto it = points.crbegin(); it != points.crend(); ++it)
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&*it), 1));
    return result;
}
