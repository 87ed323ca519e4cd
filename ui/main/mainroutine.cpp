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
    TFormKDMain FormKDMain(database);
    FormKDMain.show();
    return QApplication::exec();
}
