#pragma once

#include <sys/types.h>

// Root may read and write any file, so a test run as root takes the part of
// user nobody while it looks at files the user may not read or write. The
// whole process (every thread) changes its user until the object goes.
// Files the test needs as nobody must be readable by others, along their path.
class OrdinaryUser
{
public:
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    bool m_dropped;
};
