/*
 * Runs client calls by name and turns failures into an error text on the call. The constructor
 * fills m_handlers; execute() logs the call and guards it, dispatch() finds the handler by short
 * name, and the handler works on the same MethodCall, which carries result and error back. Account
 * and item methods go to m_accounts and m_items, the small fixed ones are answered here.
 */
#include "servermethods.h"

#include "methoderror.h"
#include "serverlog.h"
#include "storeerror.h"

namespace {

// The position sets the CountryID, counted from 1: Australia is 1, France 7. A name inserted in
// the middle would renumber all that follow it.
const char *const kCountries[] = {
    "Australia",      "Austria",       "Belgium",      "Canada",      "Denmark", "Finland",
    "France",         "Germany",       "Greece",       "India",       "Ireland", "Italy",
    "Japan",          "Luxembourg",    "Netherlands",  "New Zealand", "Norway",  "Poland",
    "Portugal",       "Singapore",     "South Africa", "Spain",       "Sweden",  "Switzerland",
    "United Kingdom", "United States",
};

} // namespace

ServerMethods::ServerMethods(const ServerServices &services)
    : m_accounts(services)
    , m_items(services)
{
    // The stored handler keeps a raw pointer to a member of this object, so it is valid only while
    // this object lives and stays in place.
    auto bind = [this](const char *name, auto member, auto *target) {
        m_handlers.insert(QString::fromLatin1(name),
                          [member, target](MethodCall &call) { (target->*member)(call); });
    };
    bind("AccountCreateNew", &AccountMethods::createNew, &m_accounts);
    bind("AccountVerify", &AccountMethods::verify, &m_accounts);
    bind("AccountLogin", &AccountMethods::login, &m_accounts);
    bind("AccountEmailPW", &AccountMethods::emailPassword, &m_accounts);
    bind("AccountChangePW", &AccountMethods::changePassword, &m_accounts);
    bind("AccountResetPW_req", &AccountMethods::requestReset, &m_accounts);
    bind("AccountResetPW", &AccountMethods::reset, &m_accounts);
    bind("piGetList", &ItemMethods::list, &m_items);
    bind("piCreateNew", &ItemMethods::create, &m_items);
    bind("piEdit", &ItemMethods::edit, &m_items);
    bind("piDel", &ItemMethods::remove, &m_items);
    // Does nothing, but must be registered: without an entry dispatch() would refuse the call as
    // not served.
    m_handlers.insert(QStringLiteral("DSServerModuleCreate"), [](MethodCall &) {});
    m_handlers.insert(QStringLiteral("EchoString"),
                      [](MethodCall &call) { call.setResult(call.text("Value")); });
    m_handlers.insert(QStringLiteral("ReverseString"),
                      [](MethodCall &call) { call.setResult(reversed(call.text("Value"))); });
    m_handlers.insert(QStringLiteral("getCountries"),
                      [](MethodCall &call) { call.setResult(QVariant::fromValue(countries())); });
    m_handlers.insert(QStringLiteral("getUserTypes"),
                      [](MethodCall &call) { call.setResult(QVariant::fromValue(userTypes())); });
}

void ServerMethods::execute(MethodCall &call)
{
    ServerLog::line(QStringLiteral("call %1 from %2").arg(call.method->wireName, call.peer));
    try {
        dispatch(call);
    } catch (const MethodError &refusal) {
        // A refusal's text is passed on word for word and not logged. Clearing newSession keeps a
        // call that failed halfway from handing out a session.
        call.error = refusal.text;
        call.newSession.clear();
    } catch (const std::exception &failure) {
        // The exception's own text goes to the log alone; the caller gets a general message
        // without internal details.
        ServerLog::line(QStringLiteral("%1 failed: %2")
                            .arg(call.method->wireName, QString::fromUtf8(failure.what())));
        call.error = QStringLiteral("the server could not complete %1; try again later")
                         .arg(call.method->shortName());
        call.newSession.clear();
    }
}

void ServerMethods::dispatch(MethodCall &call)
{
    const auto handler = m_handlers.constFind(call.method->shortName());
    if (handler == m_handlers.cend())
        throw MethodError{QStringLiteral("%1 is not served").arg(call.method->wireName)};
    (*handler)(call);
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
    // Sized in UTF-16 units, as QString counts: a letter, an emoji and a letter are three code
    // points but four units, and the reversed text needs the same four.
    result.reserve(text.size());
    for (auto it = points.crbegin(); it != points.crend(); ++it)
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&*it), 1));
    return result;
}
