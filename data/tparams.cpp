/*
 * Keeps parameters in creation order and finds them by a linear search that both creation and
 * lookup by name go through.
 */
#include "tparams.h"

#include "edatabaseerror.h"

TParam &TParams::CreateParam(ValueKind kind, const QString &name, ParamDirection direction)
{
    // The search ignores case, so "userid" is refused once "UserID" exists; a duplicate could
    // never be found by name.
    if (FindParam(name))
        throw EDatabaseError(QStringLiteral("Parameter '%1' exists already").arg(name));
    return m_params.emplace_back(name, kind, direction);
}

TParam *TParams::FindParam(const QString &name)
{
    for (TParam &param : m_params)
        if (param.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &param;
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name)
{
    if (TParam *param = FindParam(name))
        return *param;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}
