#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the desktop session locks: the screen saver's ActiveChanged on
// the session bus and logind's Lock for this login session on the system
// bus, each where the bus and the service are there. Without either, it
// never reports.
class ScreenLockWatch : public QObject
{
    Q_OBJECT

public:
    ScreenLockWatch(QDBusConnection sessionBus, QDBusConnection systemBus,
                    QObject *parent = nullptr);

signals:
    void sessionLocked();

private slots:
    void screenSaverActiveChanged(bool active);
    void loginSessionLocked();

private:
    void watchScreenSaver();
    void watchLoginSession();
    void watchLoginSessionAt(const QString &sessionPath);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
};
