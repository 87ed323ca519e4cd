#pragma once

#include "tdbxparameter.h"

#include <QString>
#include <memory>
#include <vector>

// The parameters of a prepared command in ordinal order, the result last.
class TDBXParameterList
{
public:
    TDBXParameterList() = default;
    TDBXParameterList(const QList<ParamSpec> &specs, const QString &methodName);

    int Count() const { return static_cast<int>(m_parameters.size()); }
    // Throws when the ordinal is out of range.
    TDBXParameter *operator[](int ordinal) const;
    // -1 when the command has no parameter of that name; letter case is ignored.
    int OrdinalOf(const QString &name) const;

private:
    QString m_methodName;
    std::vector<std::unique_ptr<TDBXParameter>> m_parameters;
};
