#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

// One answer of the client's test probe: the shown windows and their controls.
struct ProbedWindow
{
    int index = -1;
    QString className;
    QString name;
    QString title;
    QString text; // a message box's text
    QRect rect;   // global, in X screen pixels
    bool active = false;
    QJsonArray items; // a popup menu's entries
};

struct ProbedControl
{
    int window = -1;
    QString name;
    QString className;
    QString text;
    QRect rect;
    bool enabled = false;
    QJsonObject raw; // everything the probe said, e.g. rows of a grid

    QPoint centre() const { return rect.center(); }
};

class ProbeState
{
public:
    explicit ProbeState(const QJsonObject &answer);

    // The last shown window of that class (dialogs come after their owner).
    std::optional<ProbedWindow> window(const QString &className) const;
    std::optional<ProbedWindow> messageBox() const;
    // A named control in the last shown window of that class.
    std::optional<ProbedControl> control(const QString &windowClass, const QString &name) const;
    // A button found by its caption, for boxes whose buttons carry no names.
    std::optional<ProbedControl> button(int window, const QString &caption) const;
    // Entries of the menu bar or of an open popup menu, by action name.
    std::optional<QRect> menuItem(const QString &name) const;
    // A title of the main menu bar by its text ("System"), accelerators ignored.
    std::optional<QRect> menuBarItem(const QString &text) const;
    QString describe() const; // for failure messages

private:
    QList<ProbedWindow> m_windows;
    QList<ProbedControl> m_controls;
};
