#pragma once

#include <QImage>
#include <QString>

// Whether a picture taken from the X server shows what the program drew.
class ScreenshotCheck
{
public:
    // Empty when the screen shows a real picture (not one flat colour, not
    // black) that matches the program's own drawing of the same window,
    // allowing for a few changed pixels (a blinking cursor, the clock).
    static QString compare(const QImage &onScreen, const QImage &selfDrawn);
};
