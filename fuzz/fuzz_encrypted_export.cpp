// Any bytes as an encrypted export opened with the passphrase "fuzz": it is
// refused with a message or opens, and what opens seals and opens again to
// the same content.
#include "encryptedexport.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString passphrase = QStringLiteral("fuzz");
    const Fallible<QByteArray> opened = EncryptedExport::open(bytes, passphrase);
    if (!opened.ok()) {
        fuzzCheck(!opened.error().isEmpty(), "a refusal says why");
        return 0;
    }
    constexpr EncryptedExport::KeyCost quick{1, 8};
    const Fallible<QByteArray> sealed = EncryptedExport::seal(opened.value(), passphrase, quick);
    fuzzCheck(sealed.ok(), "the least key cost can always be met");
    const Fallible<QByteArray> again = EncryptedExport::open(sealed.value(), passphrase);
    fuzzCheck(again.ok() && again.value() == opened.value(), "sealed content opens again");
    return 0;
}
