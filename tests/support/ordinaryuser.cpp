#include "ordinaryuser.h"

#include <QtGlobal>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
}

OrdinaryUser::OrdinaryUser()
    : m_dropped(geteuid() == 0)
{
    // The saved user stays root, so the destructor can return to it.
    if (m_dropped && (setresgid(kNobody, kNobody, 0) != 0 || setresuid(kNobody, kNobody, 0) != 0))
        qFatal("cannot take the part of user nobody");
}

OrdinaryUser::~OrdinaryUser()
{
    if (m_dropped && (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0))
        qFatal("cannot return to root");
}
