/*
 * Turns two D-Bus sources into the one signal sessionLocked. The constructor subscribes to the
 * screen saver on the session bus at once; logind takes two steps, since an asynchronous call must
 * first fetch the object path of the login session and its answer then connects the Lock signal on
 * that path. After that the two slots work independently of each other, so one lock that both
 * sources announce is emitted twice.
 */
#include "screenlockwatch.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <unistd.h>

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// The one question asked of logind, at start; the window never waits for it.
constexpr int kLoginQueryTimeoutMs = 5000;

// logind's question for this program's login session: by the session's name
// where the desktop has set it, otherwise by the process.
QDBusMessage loginSessionQuery()
{
    // An unset variable and an empty one both read as empty here, so both lead to the question by
    // process.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (!sessionId.isEmpty()) {
        QDBusMessage query = QDBusMessage::createMethodCall(
            kLoginService, kLoginManagerPath, kLoginManagerInterface, QStringLiteral("GetSession"));
        query << sessionId;
        return query;
    }
    QDBusMessage query =
        QDBusMessage::createMethodCall(kLoginService, kLoginManagerPath, kLoginManagerInterface,
                                       QStringLiteral("GetSessionByPID"));
    // GetSessionByPID takes an unsigned 32-bit argument, while pid_t is signed: without the cast
    // the message would carry another D-Bus type.
    query << quint32(getpid());
    return query;
}

} // namespace

ScreenLockWatch::ScreenLockWatch(QDBusConnection sessionBus, QDBusConnection systemBus,
                                 QObject *parent)
    : QObject(parent)
    , m_sessionBus(std::move(sessionBus))
    , m_systemBus(std::move(systemBus))
{
    watchScreenSaver();
    watchLoginSession();
}

void ScreenLockWatch::watchScreenSaver()
{
    if (!m_sessionBus.isConnected())
        return;
    m_sessionBus.connect(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                         QStringLiteral("ActiveChanged"), this,
                         SLOT(screenSaverActiveChanged(bool)));
}

void ScreenLockWatch::watchLoginSession()
{
    if (!m_systemBus.isConnected())
        return;
    auto *watcher = new QDBusPendingCallWatcher(
        m_systemBus.asyncCall(loginSessionQuery(), kLoginQueryTimeoutMs), this);
    // The watcher is a child of this object and the connection has it as context, so an answer
    // cannot reach a destroyed object. The watcher is still emitting here, hence deleteLater()
    // instead of delete.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // No logind, or this process is in none of its sessions: nothing to watch.
        if (reply.isValid())
            watchLoginSessionAt(reply.value().path());
    });
}

void ScreenLockWatch::watchLoginSessionAt(const QString &sessionPath)
{
    // The slot is connected by its name as text: renaming it or changing its arguments still
    // compiles but ends the reports.
    m_systemBus.connect(kLoginService, sessionPath, kLoginSessionInterface, QStringLiteral("Lock"),
                        this, SLOT(loginSessionLocked()));
}

void ScreenLockWatch::screenSaverActiveChanged(bool active)
{
    // The signal also comes with false when the screen saver ends, which is no lock.
    if (active)
        emit sessionLocked();
}

void ScreenLockWatch::loginSessionLocked()
{
    emit sessionLocked();
}
