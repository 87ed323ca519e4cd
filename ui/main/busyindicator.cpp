/*
 * Draws a ring of eight dots with a fading tail that moves one dot on at each timer tick. The
 * timer advances m_step and asks for a repaint, and paintEvent derives the whole picture from
 * m_step and the widget's size. Stopping keeps m_step, so the ring resumes where it stood.
 */
#include "busyindicator.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr int kDots = 8;
// Eight dots at 100 ms each make a full turn in 0.8 seconds.
constexpr int kFrameMs = 100;
const QColor kDotColour(0x3b, 0x6e, 0xa8);

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kDots;
        update();
    });
}

void BusyIndicator::startAnimation()
{
    m_timer.start();
}

void BusyIndicator::stopAnimation()
{
    m_timer.stop();
}

QSize BusyIndicator::sizeHint() const
{
    return {40, 20};
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = qMin(width(), height());
    // Radius and dot together reach 0.46 of the side, just inside the half available: at 40 by 20
    // that is 7.2 + 2 = 9.2 of 10.
    const qreal radius = side * 0.36;
    const qreal dot = side * 0.1;
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current step is darkest; the ones behind it fade out.
        const int age = (m_step - i + kDots) % kDots;
        QColor colour = kDotColour;
        // Dividing by 9, not 8, keeps the oldest dot faintly visible: age 0 gives 1.0, age 7 about
        // 0.22.
        colour.setAlphaF(1.0 - age / qreal(kDots + 1));
        painter.setBrush(colour);
        const qreal angle = 2 * M_PI * i / kDots;
        painter.drawEllipse(QPointF(radius * qCos(angle), radius * qSin(angle)), dot, dot);
    }
}
