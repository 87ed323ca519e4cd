#pragma once

#include "reservedport.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL server for tests: initdb into a temporary folder,
// pg_ctl start on a reserved loopback port, stopped when the object goes. Run as
// root, the server runs as the user "nobody", since PostgreSQL refuses root.
// If the test process dies without stopping it, a keeper process that waits
// on a pipe from this process stops it.
class TestPostgres
{
public:
    static constexpr int kCommandTimeoutMs = 60000;

    TestPostgres() = default;
    ~TestPostgres();
    TestPostgres(const TestPostgres &) = delete;
    TestPostgres &operator=(const TestPostgres &) = delete;

    // The folder of initdb and pg_ctl, or empty when PostgreSQL is not installed.
    static QString binaryFolder();
    // The process's own server, started on first use; nullptr with a reason
    // when it cannot start.
    static TestPostgres *shared(QString *error);

    bool start(QString *error);
    void stop();
    // A new empty database and its connection URL, or empty with a reason.
    QString createDatabase(QString *error);
    quint16 port() const { return m_port.port(); }

private:
    bool initialise(QString *error);
    bool startServer(QString *error);
    bool runAsOwner(const QString &program, const QStringList &args, QString *error);
    QString serverLog() const;
    QString dataFolder() const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_keeper;
    ReservedPort m_port; // PostgreSQL listens on it beside the reservation
    int m_databases = 0;
};
