#pragma once

#include <QProcess>
#include <QString>

// A real X server without a screen (Xvfb) for the whole test run; the number
// of the display is chosen by Xvfb itself, so runs never collide.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Empty on success, else why it could not start.
    QString start(int width, int height);
    QString name() const { return m_name; } // e.g. ":3"

private:
    QProcess m_process;
    QString m_name;
};
