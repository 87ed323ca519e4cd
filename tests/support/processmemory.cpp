/*
 * Reads a process's resident memory from its /proc status text.
 */
#include "processmemory.h"

#include <QFile>
#include <QString>

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmRSS: 2048 kB" loses its six-character label, then its unit, and gives 2048 / 1024 = 2.0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
