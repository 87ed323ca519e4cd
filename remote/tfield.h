#pragma once

#include "wirevalue.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// One cell of a dataset's current row, with its column's name and kind. The
// AsXxx readers convert where the meaning is plain (an integer column read as
// text, "true" read as a Boolean) and raise an error naming the field otherwise.
class TField
{
public:
    TField(QString name, ValueKind kind, QVariant value);

    QString FieldName() const { return m_name; }
    ValueKind DataType() const { return m_kind; }
    QVariant Value() const { return m_value; }

    QString AsString() const;
    qint32 AsInteger() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;

private:
    [[noreturn]] void cannotRead(const char *as) const;

    QString m_name;
    ValueKind m_kind;
    QVariant m_value;
};
