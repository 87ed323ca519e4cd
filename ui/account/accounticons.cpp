#include "accounticons.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAccountResource()
{
    Q_INIT_RESOURCE(account);
}

void EnsureAccountIcons()
{
    static const bool registered = (initAccountResource(), true);
    Q_UNUSED(registered);
}
