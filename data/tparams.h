#pragma once

#include "tparam.h"

#include <deque>

// The named parameters of a server-method dataset. Names ignore letter case.
class TParams
{
public:
    TParam &CreateParam(ValueKind kind, const QString &name, ParamDirection direction);
    // Null when there is no such parameter.
    TParam *FindParam(const QString &name);
    // Throws EDatabaseError when there is no such parameter.
    TParam &ParamByName(const QString &name);

    auto begin() const { return m_params.begin(); }
    auto end() const { return m_params.end(); }

private:
    std::deque<TParam> m_params; // a deque keeps references valid as parameters are added
};
