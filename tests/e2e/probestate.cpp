/*
 * Turns one JSON answer of the probe into two flat lists, windows and controls, in the order the
 * probe sent them, and looks things up in them. A control is tied to its window by the window's
 * position in the first list. Window lookups run from the back so that the latest match wins,
 * while control lookups run from the front and take the first match. Results are copies, and an
 * empty optional means nothing matched.
 */
#include "probestate.h"

#include <QJsonDocument>

namespace {

// A missing or non-numeric field reads as 0, so an object without a place gives an empty rectangle
// rather than an error.
QRect rectOf(const QJsonObject &object)
{
    return {object["x"].toInt(), object["y"].toInt(), object["w"].toInt(), object["h"].toInt()};
}

std::optional<QRect> itemNamed(const QJsonArray &items, const QString &name)
{
    for (const QJsonValue &item : items) {
        if (item["name"].toString() == name)
            return rectOf(item.toObject());
    }
    return std::nullopt;
}

} // namespace

ProbeState::ProbeState(const QJsonObject &answer)
{
    for (const QJsonValue &value : answer["windows"].toArray()) {
        const QJsonObject object = value.toObject();
        // The size before the append is the window's index: the first window gets 0, the next 1.
        // Controls name their window by this number.
        m_windows.append({static_cast<int>(m_windows.size()), object["class"].toString(),
                          object["name"].toString(), object["title"].toString(),
                          object["text"].toString(), rectOf(object), object["active"].toBool(),
                          object["items"].toArray()});
    }
    for (const QJsonValue &value : answer["controls"].toArray()) {
        const QJsonObject object = value.toObject();
        m_controls.append({object["window"].toInt(), object["name"].toString(),
                           object["class"].toString(), object["text"].toString(), rectOf(object),
                           object["enabled"].toBool(), object});
    }
}

std::optional<ProbedWindow> ProbeState::window(const QString &className) const
{
    // With two windows of one class open, the one listed later is returned.
    for (auto it = m_windows.crbegin(); it != m_windows.crend(); ++it) {
        if (it->className == className)
            return *it;
    }
    return std::nullopt;
}

std::optional<ProbedWindow> ProbeState::messageBox() const
{
    return window(QStringLiteral("QMessageBox"));
}

std::optional<ProbedControl> ProbeState::control(const QString &windowClass,
                                                 const QString &name) const
{
    const std::optional<ProbedWindow> owner = window(windowClass);
    if (!owner)
        return std::nullopt;
    for (const ProbedControl &control : m_controls) {
        if (control.window == owner->index && control.name == name)
            return control;
    }
    return std::nullopt;
}

// Accelerator marks are dropped from a copy, so "&Yes" is found as "Yes". Controls for which the
// probe sent no text field are passed over.
std::optional<ProbedControl> ProbeState::button(int window, const QString &caption) const
{
    for (const ProbedControl &control : m_controls) {
        if (control.window == window && QString(control.text).remove(u'&') == caption &&
            control.raw.contains("text") && control.className.endsWith("Button"))
            return control;
    }
    return std::nullopt;
}

// Looks through popup windows first, latest first, and then through controls that carry items,
// such as a menu bar.
std::optional<QRect> ProbeState::menuItem(const QString &name) const
{
    for (auto it = m_windows.crbegin(); it != m_windows.crend(); ++it) {
        if (const std::optional<QRect> rect = itemNamed(it->items, name))
            return rect;
    }
    for (const ProbedControl &control : m_controls) {
        if (const std::optional<QRect> rect = itemNamed(control.raw["items"].toArray(), name))
            return rect;
    }
    return std::nullopt;
}

std::optional<QRect> ProbeState::menuBarItem(const QString &text) const
{
    for (const ProbedControl &control : m_controls) {
        if (control.className != QStringLiteral("QMenuBar"))
            continue;
        for (const QJsonValue &item : control.raw["items"].toArray()) {
            if (item["text"].toString().remove(u'&') == text)
                return rectOf(item.toObject());
        }
    }
    return std::nullopt;
}

QString ProbeState::describe() const
{
    QStringList lines;
    // The index is filled in first and the three texts in one call, so a "%1" inside a title is
    // not taken for a place marker.
    for (const ProbedWindow &window : m_windows)
        lines << QStringLiteral("window %1 %2 \"%3\"%4")
                     .arg(window.index)
                     .arg(window.className, window.title,
                          window.text.isEmpty() ? QString() : ": " + window.text);
    return lines.join(u'\n');
}
