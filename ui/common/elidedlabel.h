#pragma once

#include <QLabel>

// A one-line plain-text label whose size never follows its text: a longer
// text would otherwise widen the layout, and the window with it, for good.
// A text wider than the label is elided at the right and shown whole as the
// tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
