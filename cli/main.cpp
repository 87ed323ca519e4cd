/*
 * Creates the Qt application, which must exist before arguments() is read, and returns RunCli's
 * result as exit status.
 */
#include "cliprogram.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keldrona-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELDRONA_VERSION));
    return RunCli(QCoreApplication::arguments());
}
