#pragma once

#include <QApplication>

// The client's application object. An exception that escapes an event handler
// ends the command that raised it and is shown to the user, not fatal.
class KeldronaApplication : public QApplication
{
    Q_OBJECT

public:
    KeldronaApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void reportError(const QString &text);
};
