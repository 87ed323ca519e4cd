#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// Mouse and keyboard of a person, sent through the X server with xdotool.
class XInput
{
public:
    explicit XInput(QString display);

    // Each answers an empty text on success, else what went wrong.
    QString click(QPoint globalPosition) const;
    QString doubleClick(QPoint globalPosition) const;
    QString type(const QString &text) const;
    // Key names as xdotool knows them: "Return", "ctrl+a", "BackSpace"...
    QString key(const QString &keys) const;

    static bool isInstalled();

private:
    QString run(const QStringList &arguments) const;

    QString m_display;
};
