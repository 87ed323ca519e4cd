#include "idlewatch.h"

#include "clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>

namespace {

// How often the time since the last input is looked at: a lock comes at most
// this late.
constexpr std::chrono::seconds kCheckInterval{1};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleWatch::IdleWatch(QObject *parent)
    : QObject(parent)
{
    m_checkTimer.setObjectName(QStringLiteral("idleCheckTimer"));
    m_checkTimer.setInterval(kCheckInterval);
    connect(&m_checkTimer, &QTimer::timeout, this, &IdleWatch::check);
}

IdleWatch::~IdleWatch()
{
    stop();
}

void IdleWatch::start(int minutes)
{
    stop();
    if (minutes <= 0)
        return;
    m_idleSeconds = qint64(minutes) * 60;
    m_lastInput = CurrentDateTime();
    m_idleReported = false;
    QCoreApplication::instance()->installEventFilter(this);
    m_checkTimer.start();
}

void IdleWatch::stop()
{
    m_checkTimer.stop();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool IdleWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Every input passes here first, whichever widget or dialog it is for.
    if (isUserInput(event->type())) {
        m_lastInput = CurrentDateTime();
        if (m_idleReported) {
            m_idleReported = false;
            m_checkTimer.start();
            emit inputResumed();
        }
    }
    return QObject::eventFilter(watched, event);
}

void IdleWatch::check()
{
    if (m_lastInput.secsTo(CurrentDateTime()) < m_idleSeconds)
        return;
    // Input is still watched: a lock that has to wait may be withdrawn.
    m_checkTimer.stop();
    m_idleReported = true;
    emit idleTimeReached();
}
