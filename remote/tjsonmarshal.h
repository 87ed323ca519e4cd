#pragma once

#include <QJsonValue>

class QObject;

// Turns an object into JSON: its class name and the values of its readable
// properties (objectName among them).
class TJSONMarshal
{
public:
    QJsonValue Marshal(const QObject &object) const;
};
