/*
 * Routes Qt's event delivery through a catch-all: notify turns an escaped exception into text,
 * reportError shows it in a modal box, and the event loop goes on.
 */
#include "keldronaapplication.h"

#include <QMessageBox>
#include <exception>

namespace {
const QString kTitle = QStringLiteral("Morvale Keldrona");
}

KeldronaApplication::KeldronaApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(kTitle);
    setApplicationDisplayName(kTitle);
}

bool KeldronaApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportError(QStringLiteral("An unknown error occurred."));
    }
    // Reached only after an exception; the event counts as not handled.
    return false;
}

// The application's general error report.
void KeldronaApplication::reportError(const QString &text)
{
    QMessageBox::critical(activeWindow(), applicationDisplayName(), text);
}
