#pragma once

#include <QtGlobal>

// The resident memory (VmRSS) of a process in MiB, from /proc; -1 when it
// cannot be read.
double residentMiB(qint64 pid);
