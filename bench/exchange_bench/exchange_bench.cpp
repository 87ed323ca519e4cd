// Prints how long the file side of exporting and importing 10,000 entries
// takes, beside the goals of the whole export (2 s) and import (15 s).

#include "csvreader.h"
#include "encryptedexport.h"
#include "exportwriter.h"
#include "importmapper.h"
#include "importpreview.h"
#include "privatefile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

constexpr int kEntries = 10000;
constexpr double kExportGoalMs = 2000;
constexpr double kImportGoalMs = 15000;

QList<ExchangeEntry> sampleEntries()
{
    // Taken once, so that the entries lie exactly one hour apart, going back from here.
    const QDateTime start = QDateTime::currentDateTime();
    QList<ExchangeEntry> entries;
    entries.reserve(kEntries);
    // Commas, quotes and a line break inside the fields make the CSV code quote and unquote. Entry
    // 1, for example, is titled: Account 1, "shop" and has the password Pa55-w0rd,7919.
    for (int i = 0; i < kEntries; ++i)
        entries.append(
            {start.addSecs(-i * 3600), 100 + i % 3, QStringLiteral("Account %1, \"shop\"").arg(i),
             QStringLiteral("user%1@example.com").arg(i),
             QStringLiteral("Pa55-w0rd,%1").arg(i * 7919),
             QStringLiteral("https://site%1.example/login").arg(i),
             QStringLiteral("note line one\r\nline two of entry %1").arg(i), i % 7 == 0});
    return entries;
}

// Runs the step once and converts nanoseconds to milliseconds; a single run means the figure
// includes any first-use cost.
double timeMs(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *what, double ms, double goalMs)
{
    // The goal is printed for comparison only; missing it does not change the exit code.
    std::printf("%-44s %9.1f ms   (goal of the whole step: at most %.0f ms)\n", what, ms, goalMs);
}

void mustSucceed(const std::optional<QString> &error)
{
    // Ends the program at once, so no time is printed for a step that failed.
    if (error)
        qFatal("%s", qPrintable(*error));
}

} // namespace

int main()
{
    // Holds the three exported files and removes them when main returns.
    QTemporaryDir dir;
    // Made before any timing starts. The same list is exported and later serves as the existing
    // entries that the imports are compared with.
    const QList<ExchangeEntry> entries = sampleEntries();
    const QString plainPath = dir.filePath(QStringLiteral("export.csv"));
    const QString bitwardenPath = dir.filePath(QStringLiteral("bitwarden.csv"));
    const QString sealedPath = dir.filePath(QStringLiteral("export.mkexport"));

    std::printf("%d entries\n", kEntries);
    // The exports must run before the imports, which read the files written here. Each time covers
    // building the CSV text as well as writing it.
    report("export, our CSV, written", timeMs([&] {
               mustSucceed(PrivateFile::write(plainPath, ExportWriter::keldronaCsv(entries)));
           }),
           kExportGoalMs);
    report("export, Bitwarden CSV, written", timeMs([&] {
               mustSucceed(PrivateFile::write(bitwardenPath, ExportWriter::bitwardenCsv(entries)));
           }),
           kExportGoalMs);
    // Sealing is timed together with building the CSV and writing the file. The import below has
    // to open it with the same passphrase.
    report("export, encrypted (Argon2id 128 MiB), written", timeMs([&] {
               const Fallible<QByteArray> sealed = EncryptedExport::seal(
                   ExportWriter::keldronaCsv(entries), QStringLiteral("bench passphrase"));
               if (!sealed.ok())
                   qFatal("%s", qPrintable(sealed.error()));
               mustSucceed(PrivateFile::write(sealedPath, sealed.value()));
           }),
           kExportGoalMs);

    // Declared outside the timed steps so that the rows outlive them; each import replaces the
    // rows of the one before.
    QList<PreviewRow> preview;
    // The part both imports share: parse the CSV, choose the column mapping from its header, map
    // the rows and compare them with the existing entries.
    const auto importFile = [&](const QByteArray &csv) {
        const Fallible<CsvDocument> document = CsvReader::read(csv);
        if (!document.ok())
            qFatal("%s", qPrintable(document.error()));
        const ColumnMapping mapping = CsvFormats::mapping(
            CsvFormats::recognise(document.value().header), document.value().header);
        preview = ImportPreview::build(
            ImportMapper::map(document.value(), mapping, QDateTime::currentDateTime()), entries);
    };
    report("import preview, our CSV, against the 10,000", timeMs([&] {
               importFile(PrivateFile::read(plainPath, PrivateFile::kImportLimit).value());
           }),
           kImportGoalMs);
    // Adds the cost of decryption to the same import, so the difference from the line above is
    // roughly what the encryption costs.
    report("import preview, encrypted, against the 10,000", timeMs([&] {
               const Fallible<QByteArray> opened = EncryptedExport::open(
                   PrivateFile::read(sealedPath, PrivateFile::kImportLimit).value(),
                   QStringLiteral("bench passphrase"));
               if (!opened.ok())
                   qFatal("%s", qPrintable(opened.error()));
               importFile(opened.value());
           }),
           kImportGoalMs);
    // Counts the rows of the last import, the encrypted one; each comparison adds 0 or 1.
    qsizetype duplicates = 0;
    for (const PreviewRow &row : preview)
        duplicates += row.status == PreviewRow::Status::Duplicate;
    std::printf("duplicates found: %lld of %d\n", static_cast<long long>(duplicates), kEntries);
    return 0;
}
