/*
 * Walks the form's line edits and their direct child actions and copies each action's wording onto
 * the widgets that display it, with fixed wording for the clear button. The texts are read once,
 * so a later change of an action's text does not reach its button.
 */
#include "iconbuttonnames.h"

#include <QAction>
#include <QLineEdit>
#include <QWidget>

namespace {

// Qt's object name of the action behind a line edit's clear button.
constexpr char kClearActionName[] = "_q_qlineeditclearaction";

void nameButtonsOf(const QAction &action, const QString &name, const QString &description)
{
    for (QObject *shown : action.associatedObjects()) {
        // The line edit is itself among its action's associated objects; without this test the
        // field would take its button's name.
        auto *button = qobject_cast<QWidget *>(shown);
        if (!button || qobject_cast<QLineEdit *>(shown))
            continue;
        button->setAccessibleName(name);
        button->setAccessibleDescription(description);
    }
}

} // namespace

void NameLineEditButtons(QWidget &form)
{
    for (QLineEdit *field : form.findChildren<QLineEdit *>()) {
        for (QAction *action : field->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
            if (action->objectName() == QLatin1StringView(kClearActionName))
                nameButtonsOf(*action, QStringLiteral("Clear"),
                              QStringLiteral("Empties the field"));
            else
                nameButtonsOf(*action, action->text(), action->toolTip());
        }
    }
}
