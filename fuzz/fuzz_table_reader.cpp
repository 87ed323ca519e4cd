// A list's reply frames from any bytes, as the client reads them: the
// frame's top level, then the table straight into compact storage. What the
// fast reader takes, the generic decoder takes too, with the same cells.
#include "fuzzcheck.h"
#include "replyframe.h"
#include "tablereader.h"
#include "wirevalue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString error;
    if (!ReplyFrame::read(json, &error))
        fuzzCheck(!error.isEmpty(), "a refused frame says why");

    bool continued = false;
    error.clear();
    const std::optional<CompactTable> table = TableReader::read(json, &continued, &error);
    if (!table) {
        fuzzCheck(!error.isEmpty(), "a refused table says why");
        return 0;
    }
    // More rows as a later part would bring them.
    CompactTable more = *table;
    if (!TableReader::appendRows(more, json, &error))
        fuzzCheck(!error.isEmpty(), "refused rows say why");

    const QJsonDocument document = QJsonDocument::fromJson(json);
    const auto generic = decodeValue(ValueKind::Table, document.object(), &error);
    fuzzCheck(generic.has_value(), "a table the fast reader takes, the generic decoder takes");
    fuzzCheck(table->toWireTable() == generic->value<WireTable>(),
              "both readers give the same cells");
    return 0;
}
