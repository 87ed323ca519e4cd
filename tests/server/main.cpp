/*
 * Runs six test suites in turn under one QCoreApplication, continuing after failures, and returns
 * their summed results.
 */
#include "servertests.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto run : {runAccountLifeTests, runItemTests, runWireTests, runPartsTests,
                     runLifecycleTests, runSmtpTests})
        failed += run(argc, argv);
    return failed;
}
