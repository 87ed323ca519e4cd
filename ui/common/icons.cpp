#include "icons.h"

#include <QtGlobal>

// Outside any namespace: Q_INIT_RESOURCE declares a function of the global one.
void RegisterIconResources()
{
    Q_INIT_RESOURCE(icons);
}
