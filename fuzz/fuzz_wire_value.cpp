// Wire values of every kind from any JSON: the first byte picks the kind, the
// rest is one JSON value. A value that decodes must encode to JSON that
// decodes again to the same encoding.
#include "fuzzcheck.h"
#include "wirevalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

namespace {

constexpr ValueKind kKinds[] = {ValueKind::Text,     ValueKind::Integer, ValueKind::Boolean,
                                ValueKind::DateTime, ValueKind::Table,   ValueKind::Json};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const ValueKind kind = kKinds[data[0] % std::size(kKinds)];
    const QByteArray text =
        '[' +
        QByteArray(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1)) +
        ']';
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isArray() || document.array().size() != 1)
        return 0;

    QString error;
    const auto value = decodeValue(kind, document.array().at(0), &error);
    if (!value) {
        fuzzCheck(!error.isEmpty(), "a refused value says why");
        return 0;
    }
    const QJsonValue encoded = encodeValue(kind, *value);
    const auto again = decodeValue(kind, encoded, &error);
    fuzzCheck(again.has_value(), "an encoded value decodes");
    fuzzCheck(encodeValue(kind, *again) == encoded, "decoding and encoding are stable");
    return 0;
}
