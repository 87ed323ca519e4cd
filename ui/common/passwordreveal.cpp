#include "passwordreveal.h"

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QLineEdit>

void AddHoldToReveal(QLineEdit *field)
{
    auto *reveal = field->addAction(QIcon(QStringLiteral(":/icons/show-password.svg")),
                                    QLineEdit::TrailingPosition);
    reveal->setObjectName(field->objectName() + QStringLiteral("Reveal"));
    reveal->setToolTip(QStringLiteral("Hold to show the password"));
    for (QObject *shown : reveal->associatedObjects()) {
        auto *button = qobject_cast<QAbstractButton *>(shown);
        if (!button)
            continue;
        QObject::connect(button, &QAbstractButton::pressed, field,
                         [field] { field->setEchoMode(QLineEdit::Normal); });
        QObject::connect(button, &QAbstractButton::released, field,
                         [field] { field->setEchoMode(QLineEdit::Password); });
    }
}
