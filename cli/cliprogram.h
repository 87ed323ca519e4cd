#pragma once

#include <QStringList>

// keldrona-cli: the command named by the first argument, run on the data
// module. Returns the exit status (ExitCode); every failure has printed
// its one line on standard error.
int RunCli(const QStringList &arguments);
