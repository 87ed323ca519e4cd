/*
 * Stores a window's rectangle and maximized state as two settings and applies them again.
 * Restoring checks the stored rectangle against the screens present now, falls back to centring,
 * and sets the maximized state last. Saving writes the same two keys in the form the parser
 * expects. Settings errors are swallowed when restoring but passed on when saving.
 */
#include "windowplacement.h"

#include "unit_commonfn.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <optional>

namespace {

constexpr int kGeometryFields = 4;

QString section()
{
    return QLatin1StringView(Settings::kSectionWindow);
}

// "left,top,width,height"; nothing for an empty or malformed text.
std::optional<QRect> parseGeometry(const QString &text)
{
    // "10, 20,800,600" is accepted, blanks included; "10,20,800" has too few fields and
    // "10,20,0,600" no width. Left and top may be negative, as a screen can lie left of or above
    // the primary one.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != kGeometryFields)
        return std::nullopt;
    int numbers[kGeometryFields];
    for (int i = 0; i < kGeometryFields; ++i) {
        bool ok = false;
        numbers[i] = fields.at(i).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect rect(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    return rect;
}

bool onSomeScreen(const QRect &rect)
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Any overlap is enough, so a window partly off the screen keeps its place.
        if (screen->availableGeometry().intersects(rect))
            return true;
    }
    return false;
}

void centre(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window of 800 x 600 on a free area of 1920 x 1080 from 0,0 goes to 560,240.
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           screen->availableGeometry()));
}

} // namespace

void RestoreWindowPlacement(QWidget &window)
{
    std::optional<QRect> stored;
    bool maximized = false;
    try {
        stored = parseGeometry(
            ReadConfigString(section(), QLatin1StringView(Settings::kKeyWindowGeometry),
                             QLatin1StringView(Settings::kDefaultWindowGeometry)));
        // Read after the geometry, so that a failure here keeps the rectangle already parsed and
        // leaves the window unmaximized.
        maximized = ReadConfigInteger(section(), QLatin1StringView(Settings::kKeyWindowMaximized),
                                      Settings::kDefaultWindowMaximized) != 0;
    } catch (const std::exception &) {
        // A settings file that cannot be written only costs the stored place.
    }
    if (stored && onSomeScreen(*stored))
        window.setGeometry(*stored);
    else
        centre(window);
    // Follows the geometry, so that the window has a normal size to return to; the OR keeps its
    // other state flags.
    if (maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SaveWindowPlacement(const QWidget &window)
{
    // While maximized, geometry() would give the maximized area, and the normal size would be lost
    // at the next start.
    const QRect rect = window.isMaximized() ? window.normalGeometry() : window.geometry();
    WriteConfigString(section(), QLatin1StringView(Settings::kKeyWindowGeometry),
                      QStringLiteral("%1,%2,%3,%4")
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height()));
    WriteConfigString(section(), QLatin1StringView(Settings::kKeyWindowMaximized),
                      window.isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}
