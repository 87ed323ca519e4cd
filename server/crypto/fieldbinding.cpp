#include "fieldbinding.h"

QByteArray FieldBinding::associatedData() const
{
    return QByteArrayLiteral("keldrona-item-v1|user=") + QByteArray::number(userId) +
           "|item=" + QByteArray::number(itemId) + "|field=" + field.toUtf8();
}
