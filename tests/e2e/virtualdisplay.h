#pragma once

#include "ownedprocess.h"

#include <QString>

// A real X server without a screen (Xvfb) for the whole test run; the number
// of the display is chosen by Xvfb itself, so runs never collide.
class VirtualDisplay
{
public:
    // Empty on success, else why it could not start.
    QString start(int width, int height);
    QString name() const { return m_name; } // e.g. ":3"

private:
    OwnedProcess m_xvfb;
    QString m_name;
};
