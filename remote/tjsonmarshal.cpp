/*
 * Walks an object's properties by index, inherited ones included, and collects their current
 * values into one JSON object.
 */
#include "tjsonmarshal.h"

#include <QJsonObject>
#include <QMetaProperty>
#include <QObject>

QJsonValue TJSONMarshal::Marshal(const QObject &object) const
{
    const QMetaObject *meta = object.metaObject();
    QJsonObject fields;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A write-only property has no value to give, so it is left out.
        if (property.isReadable())
            fields.insert(QString::fromLatin1(property.name()),
                          QJsonValue::fromVariant(property.read(&object)));
    }
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(meta->className())},
                       {QStringLiteral("fields"), fields}};
}
