/*
 * Compares a picture taken from the screen with the window's own drawing and returns a message
 * saying what is wrong, or an empty string if they agree. Missing pictures, different sizes and a
 * blank screen are ruled out first, because the pixel by pixel count at the end needs two pictures
 * of equal size and would accept two equally blank ones.
 */
#include "screenshotcheck.h"

#include <QHash>
#include <cstdlib>

namespace {

// Share of pixels allowed to differ between screen and self-drawing: the
// clock in the status bar and a text cursor, not a message box over it.
constexpr double kMostDifferentShare = 0.01;
// A channel difference below this counts as the same colour.
constexpr int kChannelTolerance = 24;
// A window is more than one flat colour: text, frames, fields.
constexpr double kLeastDetailShare = 0.01;
constexpr int kLeastColours = 8;

// All three channels must be close: 100 and 123 are alike, 100 and 124 are not.
bool alike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < kChannelTolerance &&
           std::abs(qGreen(a) - qGreen(b)) < kChannelTolerance &&
           std::abs(qBlue(a) - qBlue(b)) < kChannelTolerance;
}

// Expects a 32-bit image that is not null: the lines are read as QRgb, and the share is divided by
// the number of pixels.
QString blankness(const QImage &image)
{
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    qint64 most = 0;
    QRgb dominant = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            dominant = it.key();
        }
    }
    const qint64 total = qint64(image.width()) * image.height();
    // Either test is enough to call it blank. In a picture of 1000 by 1000 pixels, 9,000 pixels
    // outside the dominant colour are a share of 0.009 and too few.
    if (counts.size() < kLeastColours || double(total - most) / double(total) < kLeastDetailShare)
        return QStringLiteral("the screen shows almost one colour (#%1, %2 colours in all)")
            .arg(dominant & 0xffffffu, 6, 16, QLatin1Char('0'))
            .arg(counts.size());
    return {};
}

} // namespace

QString ScreenshotCheck::compare(const QImage &onScreenImage, const QImage &selfDrawnImage)
{
    if (onScreenImage.isNull() || selfDrawnImage.isNull())
        return QStringLiteral("a picture is missing");
    // Both go to one 32-bit layout without transparency, so their lines can be read as QRgb and
    // compared directly.
    const QImage onScreen = onScreenImage.convertToFormat(QImage::Format_RGB32);
    const QImage selfDrawn = selfDrawnImage.convertToFormat(QImage::Format_RGB32);
    if (onScreen.size() != selfDrawn.size())
        return QStringLiteral("the screen shows %1x%2, the window drew %3x%4")
            .arg(onScreen.width())
            .arg(onScreen.height())
            .arg(selfDrawn.width())
            .arg(selfDrawn.height());
    if (const QString blank = blankness(onScreen); !blank.isEmpty())
        return blank;
    qint64 different = 0;
    for (int y = 0; y < onScreen.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(onScreen.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(selfDrawn.constScanLine(y));
        for (int x = 0; x < onScreen.width(); ++x)
            different += alike(a[x], b[x]) ? 0 : 1;
    }
    const double share = double(different) / (double(onScreen.width()) * onScreen.height());
    // At 200 by 100 pixels, 200 differing pixels still pass and 201 do not.
    if (share > kMostDifferentShare)
        return QStringLiteral("%1% of the pixels on screen differ from the window's own drawing")
            .arg(share * 100.0, 0, 'f', 1);
    return {};
}
