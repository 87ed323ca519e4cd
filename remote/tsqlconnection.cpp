/*
 * Keeps the connection parameters by name, checks them on opening and holds the resulting command
 * connection. Open goes through makeConnection, which validates driver, protocol, filters, host
 * and port before anything is connected. A changed parameter or timeout therefore counts from the
 * next connection made, not for the one already open. The session string is a single shared object
 * passed to each connection, so it outlives them and is changed in place.
 */
#include "tsqlconnection.h"

#include "protocol.h"
#include "tdbxconnection.h"
#include "tdbxerror.h"
#include "tlspolicy.h"

#include <QDeadlineTimer>
#include <QJsonObject>

namespace {

constexpr char kDriverDataSnap[] = "DataSnap";
constexpr char kProtocolTcpIp[] = "tcp/ip";
constexpr char kNoFilters[] = "{}";

bool sameText(const QString &a, const char *b)
{
    return a.compare(QLatin1StringView(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The session string is created here and the pointer is not replaced afterwards. Connections are
// given this same pointer, so a new string object would part them from later changes.
TSQLConnection::TSQLConnection(QObject *parent)
    : QObject(parent)
    , m_driverName(QLatin1StringView(kDriverDataSnap))
    , m_params{{QLatin1StringView(DBXParams::kCommunicationProtocol),
                QLatin1StringView(kProtocolTcpIp)},
               {QLatin1StringView(DBXParams::kDatasnapContext), QStringLiteral("datasnap/")},
               {QLatin1StringView(DBXParams::kFilters), QLatin1StringView(kNoFilters)},
               {QLatin1StringView(DBXParams::kHostName), QStringLiteral("localhost")},
               {QLatin1StringView(DBXParams::kPort), QString::number(Wire::kDefaultPort)},
               {QLatin1StringView(DBXParams::kServerCertificate), QString()}}
    , m_session(std::make_shared<QString>())
{
}

TSQLConnection::~TSQLConnection() = default;

void TSQLConnection::SetDriverName(const QString &name)
{
    m_driverName = name;
}

QString TSQLConnection::Param(const QString &name) const
{
    for (const auto &[key, value] : m_params)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// A known name keeps its first spelling and gets the new value: setting "hostname" updates
// "HostName". An unknown name is appended without an error.
void TSQLConnection::SetParam(const QString &name, const QString &value)
{
    for (auto &[key, stored] : m_params)
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            stored = value;
            return;
        }
    m_params.append({name, value});
}

void TSQLConnection::SetConnectTimeout(std::chrono::milliseconds timeout)
{
    m_connectTimeout = timeout;
}

void TSQLConnection::SetCallTimeout(std::chrono::milliseconds timeout)
{
    m_callTimeout = timeout;
}

void TSQLConnection::Open()
{
    if (Connected())
        return;
    // A connection that failed may still be held here. Dropping it first means a failed attempt
    // leaves no connection behind.
    m_connection.reset();
    try {
        m_connection = makeConnection();
    } catch (const TDBXError &error) {
        m_lastError = QString::fromUtf8(error.what());
        throw;
    }
    m_lastError.clear();
}

std::shared_ptr<TDBXConnection> TSQLConnection::makeConnection() const
{
    checkDriver();
    const QString host = Param(QLatin1StringView(DBXParams::kHostName));
    if (host.isEmpty())
        throw TDBXError(QStringLiteral("The connection has no host name"));
    const TDBXConnectionOptions options{
        host, portNumber(), m_connectTimeout, m_callTimeout,
        TlsPolicy::ForHost(host, Param(QLatin1StringView(DBXParams::kServerCertificate)))};
    return TDBXConnection::Connect(options, m_session);
}

void TSQLConnection::Close()
{
    m_connection.reset();
}

bool TSQLConnection::Connected() const
{
    return m_connection && m_connection->IsOpen();
}

TDBXConnection *TSQLConnection::DBXConnection() const
{
    // The pointer is borrowed and should not be kept across Close or a reopening.
    return Connected() ? m_connection.get() : nullptr;
}

void TSQLConnection::ForgetSession()
{
    // Clears the string, not the pointer, so every holder of the pointer sees the change.
    m_session->clear();
}

void TSQLConnection::ResumeSession(const QString &token)
{
    *m_session = token;
}

void TSQLConnection::EndSession() noexcept
{
    if (m_session->isEmpty())
        return;
    try {
        // One deadline covers both connecting and logging out: with a timeout of 5000 ms and 1200
        // ms spent on connecting, the logout request gets 3800 ms. With nothing left, no logout is
        // sent.
        const QDeadlineTimer deadline(m_connectTimeout);
        ReopenIfClosedByPeer();
        Open();
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() > 0)
            m_connection->Request(
                QJsonObject{{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpLogout)}},
                left);
    } catch (...) {
        // Unreachable or refused: the session is still forgotten here, and
        // ends on the server after its idle day.
    }
    ForgetSession();
}

void TSQLConnection::ReopenIfClosedByPeer()
{
    if (!m_connection || !m_connection->ClosedByPeer())
        return;
    // Dropped before Open, which would return early if the old connection still counted as open.
    m_connection.reset();
    Open();
}

void TSQLConnection::checkDriver() const
{
    if (!sameText(m_driverName, kDriverDataSnap))
        throw TDBXError(QStringLiteral("Unknown driver \"%1\"").arg(m_driverName));
    const QString protocol = Param(QLatin1StringView(DBXParams::kCommunicationProtocol));
    if (!sameText(protocol, kProtocolTcpIp))
        throw TDBXError(QStringLiteral("Unsupported communication protocol \"%1\"").arg(protocol));
    const QString filters = Param(QLatin1StringView(DBXParams::kFilters));
    // Empty text and {} both mean no filters. The comparison is exact, so braces with a space
    // between them are refused.
    if (!filters.isEmpty() && filters != QLatin1StringView(kNoFilters))
        throw TDBXError(QStringLiteral("Unsupported transport filters \"%1\"").arg(filters));
}

quint16 TSQLConnection::portNumber() const
{
    const QString text = Param(QLatin1StringView(DBXParams::kPort));
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Empty, negative or non-numeric text fails in toUInt. The range test keeps the cast from
    // wrapping, as 65536 would become 0.
    if (!ok || port == 0 || port > 65535)
        throw TDBXError(
            QStringLiteral("The port \"%1\" is not a number from 1 to 65535").arg(text));
    return static_cast<quint16>(port);
}
