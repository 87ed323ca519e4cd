#include "mainroutine.h"

#include "dm_database.h"
#include "form_kdmain.h"
#include "icons.h"

#include <QApplication>

int RunKeldrona()
{
    // The title alone: no display name, so window captions stay exactly as given.
    QApplication::setApplicationName(QStringLiteral("Morvale Keldrona"));
    RegisterIconResources();
    TdmDatabase database;
    dmDatabase = &database;
    int exitCode = 0;
    {
        TFormKDMain FormKDMain;
        FormKDMain.show();
        exitCode = QApplication::exec();
    }
    dmDatabase = nullptr;
    return exitCode;
}
