/*
 * Looks up a field's action by its derived name, then takes the first of the action's associated
 * objects that is a button, skipping the others.
 */
#include "revealbutton.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>

QAbstractButton *RevealButtonOf(const QLineEdit *field)
{
    const auto *reveal =
        field->findChild<QAction *>(field->objectName() + QStringLiteral("Reveal"));
    if (reveal == nullptr)
        return nullptr;
    for (QObject *shown : reveal->associatedObjects())
        if (auto *button = qobject_cast<QAbstractButton *>(shown))
            return button;
    return nullptr;
}
