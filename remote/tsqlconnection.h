#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>

class TDBXConnection;

// Names of the connection parameters.
namespace DBXParams {
inline constexpr char kCommunicationProtocol[] = "CommunicationProtocol";
inline constexpr char kDatasnapContext[] = "DatasnapContext";
inline constexpr char kFilters[] = "Filters";
inline constexpr char kHostName[] = "HostName";
inline constexpr char kPort[] = "Port";
// Path of a PEM file with certificates to trust besides the system's; when set,
// TLS is used even for a loopback host.
inline constexpr char kServerCertificate[] = "ServerCertificate";
} // namespace DBXParams

// The client's connection to the vault server: named parameters, Open, Close
// and the command connection underneath. Open and every call block the calling
// thread. The socket belongs to the thread that opened it: one thread uses a
// connection, and closes it before that thread ends.
//
// The session token handed out at login is kept across Close and Open, and
// goes out with every request until ForgetSession().
//
// Every host but a loopback one is reached over TLS, and so is any host when
// ServerCertificate names a file; see TlsPolicy.
class TSQLConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kCallTimeout{30000};

    explicit TSQLConnection(QObject *parent = nullptr);
    ~TSQLConnection() override;

    QString DriverName() const { return m_driverName; }
    void SetDriverName(const QString &name);
    // Parameter names ignore letter case; an absent parameter reads as empty.
    QString Param(const QString &name) const;
    void SetParam(const QString &name, const QString &value);
    // Connecting never asks the user for credentials.
    bool LoginPrompt() const { return false; }

    std::chrono::milliseconds ConnectTimeout() const { return m_connectTimeout; }
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds CallTimeout() const { return m_callTimeout; }
    void SetCallTimeout(std::chrono::milliseconds timeout);

    // Connects with the current parameters; does nothing when already open.
    // Throws TDBXError naming host and port when it cannot.
    void Open();
    // Why the last Open failed; empty once an Open succeeds. Kept for callers
    // that turn a failed connection into a plain false.
    QString LastError() const { return m_lastError; }
    void Close();
    // False once closed, and also after the transport failed.
    bool Connected() const;
    // The command connection; null while not connected.
    TDBXConnection *DBXConnection() const;

    void ForgetSession();
    // The session token held; empty when none. A program that runs once per
    // command keeps it between runs and takes it up again with ResumeSession.
    QString SessionToken() const { return *m_session; }
    void ResumeSession(const QString &token);
    // Ends the session on the server when one is held, then forgets it either
    // way. Takes at most the connect timeout in all; a server that cannot be
    // reached does not stop it, and it never throws.
    void EndSession() noexcept;
    // A connection this object opened and the server has closed since (idle
    // timeout, restart) is opened again, with its session. A connection never
    // opened, or closed here, is left closed. Throws as Open().
    void ReopenIfClosedByPeer();

private:
    void checkDriver() const;
    quint16 portNumber() const;
    std::shared_ptr<TDBXConnection> makeConnection() const;

    QString m_driverName;
    QList<QPair<QString, QString>> m_params;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_callTimeout = kCallTimeout;
    std::shared_ptr<QString> m_session;
    std::shared_ptr<TDBXConnection> m_connection;
    QString m_lastError;
};
