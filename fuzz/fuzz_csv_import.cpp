// Any bytes as an import file: the CSV reader refuses or reads it; what it
// reads writes back as CSV that reads again to the same records; the layout's
// mapping and the preview take every row.
#include "csvreader.h"
#include "csvwriter.h"
#include "fuzzcheck.h"
#include "importmapper.h"
#include "importpreview.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Fallible<CsvDocument> read = CsvReader::read(bytes);
    if (!read.ok()) {
        fuzzCheck(!read.error().isEmpty(), "a refusal says why");
        return 0;
    }
    const CsvDocument &document = read.value();
    const Fallible<CsvDocument> again = CsvReader::read(CsvWriter::write(document));
    fuzzCheck(again.ok(), "written CSV reads again");
    fuzzCheck(again.value().header == document.header && again.value().rows == document.rows,
              "written CSV reads back to the same records");

    const ColumnMapping mapping =
        CsvFormats::mapping(CsvFormats::recognise(document.header), document.header);
    const QList<ImportRecord> records =
        ImportMapper::map(document, mapping, QDateTime::fromSecsSinceEpoch(0));
    fuzzCheck(records.size() == document.rows.size(), "one record per row");
    const QList<PreviewRow> preview = ImportPreview::build(records, {});
    fuzzCheck(preview.size() == records.size(), "one preview row per record");
    for (const PreviewRow &row : preview)
        fuzzCheck(row.selected == (row.status == PreviewRow::Status::Ready),
                  "only ready rows start selected");
    return 0;
}
