// The PROXY header parser on any bytes: its verdict on the header alone is
// the same with more bytes behind it, and a header is unfinished until its
// last byte has come.
#include "fuzzcheck.h"
#include "proxyheader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ProxyHeader::Result result = ProxyHeader::parse(bytes);
    switch (result.status) {
    case ProxyHeader::Status::Invalid:
        fuzzCheck(!result.error.isEmpty(), "a refusal says why");
        fuzzCheck(ProxyHeader::parse(bytes + "more").status == ProxyHeader::Status::Invalid,
                  "more bytes do not mend a refused header");
        break;
    case ProxyHeader::Status::NeedMore:
        fuzzCheck(result.length > bytes.size() && result.length <= ProxyHeader::kMaxBytes,
                  "an unfinished header asks for more than it has, within the limit");
        break;
    case ProxyHeader::Status::Done: {
        fuzzCheck(result.length >= ProxyHeader::kFixedBytes && result.length <= bytes.size(),
                  "a header lies within the bytes");
        const ProxyHeader::Result alone = ProxyHeader::parse(bytes.left(result.length));
        fuzzCheck(alone.status == ProxyHeader::Status::Done && alone.length == result.length &&
                      alone.source == result.source,
                  "the bytes after a header do not change it");
        fuzzCheck(ProxyHeader::parse(bytes.left(result.length - 1)).status ==
                      ProxyHeader::Status::NeedMore,
                  "a header short of its last byte is unfinished");
        break;
    }
    }
    return 0;
}
