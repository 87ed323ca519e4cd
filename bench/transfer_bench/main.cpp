// An import of 10,000 entries stored on a loopback server through the data
// module, and the export of them again. Starts its own server, with the
// production cost of password hashing, as the export checks the password.
//   import - from the confirmed preview to the report, on the import's
//            thread, while this thread's event loop ticks every 10 ms: the
//            longest gap between two ticks is the longest stall the window
//            would see;
//   export - the login password checked with the server, the list read and
//            the file written: our CSV, and the encrypted file (Argon2id).
// Times in ms.
//   transfer_bench [WINDOW]   entries sent ahead of their replies during the
//                             import (default: the window's own, 1: each
//                             waits for the one before)
#include "csvformat.h"
#include "csvreader.h"
#include "dm_database.h"
#include "exportfile.h"
#include "guitestenvironment.h"
#include "importmapper.h"
#include "importpreview.h"
#include "importthread.h"
#include "vaultentries.h"
#include "vaultexport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const QString kEmail = QStringLiteral("bench@example.org");
const QString kPassword = QStringLiteral("Bench password 1");
constexpr int kEntries = 10000;
constexpr int kTickMs = 10;

QByteArray entriesCsv()
{
    QByteArray csv = "title,username,password,url,notes,group,favourite,entry_date\r\n";
    for (int i = 1; i <= kEntries; ++i)
        csv += QStringLiteral("Site %1,user%1@example.org,Pw-%1-x9!,https://site%1.example/login,"
                              "note %1,Personal,No,2025-06-01T12:00:00.000Z\r\n")
                   .arg(i)
                   .toUtf8();
    return csv;
}

QList<PreviewRow> previewOf(TdmDatabase &database)
{
    const CsvDocument document = CsvReader::read(entriesCsv()).value();
    const ColumnMapping mapping = CsvFormats::mapping(CsvFormat::Keldrona, document.header);
    return ImportPreview::build(ImportMapper::map(document, mapping, QDateTime::currentDateTime()),
                                VaultEntries::read(database));
}

struct ImportFigures
{
    qint64 elapsedMs = 0;
    qint64 longestStallMs = 0;
    qsizetype stored = 0;
};

ImportFigures runImport(TdmDatabase &database, const QList<PreviewRow> &preview, int window)
{
    ImportFigures figures;
    ImportThread run(database, preview, window);
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        figures.longestStallMs = std::max(figures.longestStallMs, sinceTick.restart() - kTickMs);
    });
    QEventLoop loop;
    QObject::connect(&run, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    sinceTick.start();
    tick.start();
    run.begin();
    loop.exec();
    figures.elapsedMs = elapsed.elapsed();
    figures.stored = run.report().stored.size();
    if (!run.report().stopError.isEmpty())
        qFatal("import stopped: %s", qPrintable(run.report().stopError));
    return figures;
}

qint64 timeExport(TdmDatabase &database, const QString &path, ExportFormat format)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const Fallible<QList<ExchangeEntry>> entries = VaultExport::read(database, kPassword);
    if (!entries.ok() || entries.value().size() != kEntries)
        qFatal("export read failed");
    if (const auto error = ExportFile::write(path, format, entries.value(), kPassword))
        qFatal("export write failed: %s", qPrintable(*error));
    return elapsed.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    GuiTestEnvironment env;
    env.server().useProductionHashing();
    if (!env.start() || !env.createVerifiedAccount(kEmail, kPassword) ||
        !env.database().LoginSuccessful(kEmail, kPassword))
        qFatal("no server or account");
    TdmDatabase &database = env.database();
    const int window = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : ImportRunner::kWindow;

    const ImportFigures import = runImport(database, previewOf(database), window);
    std::printf("import, %d entries stored on loopback, %d sent ahead: %lld ms (goal: at most "
                "15000 ms)\n",
                int(import.stored), window, import.elapsedMs);
    std::printf("import, longest event-loop stall meanwhile: %lld ms (goal: at most 100 ms)\n",
                import.longestStallMs);

    QTemporaryDir dir;
    std::printf("export, our CSV, password checked, list read, file written: %lld ms "
                "(goal: at most 2000 ms)\n",
                timeExport(database, dir.filePath(QStringLiteral("export.csv")),
                           ExportFormat::KeldronaCsv));
    std::printf("export, encrypted, password checked, list read, file written: %lld ms "
                "(goal: at most 2000 ms)\n",
                timeExport(database, dir.filePath(QStringLiteral("export.mkexport")),
                           ExportFormat::Encrypted));
    return 0;
}
