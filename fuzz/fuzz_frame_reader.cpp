// The frame reader on any byte stream: whole, and cut into pieces where the
// input's first byte says. Both must give the same frames and the same end,
// and every frame read must survive encoding and reading again.
#include "framecodec.h"
#include "fuzzcheck.h"

#include <QList>
#include <cstddef>
#include <cstdint>

namespace {

struct Outcome
{
    QList<QJsonObject> frames;
    bool failed = false;
};

Outcome readAll(const QByteArray &stream, qsizetype pieceBytes)
{
    FrameReader reader;
    Outcome outcome;
    for (qsizetype at = 0; at < stream.size() && !outcome.failed; at += pieceBytes) {
        reader.append(stream.mid(at, pieceBytes));
        QJsonObject message;
        for (;;) {
            const FrameReader::Status status = reader.next(&message);
            if (status == FrameReader::Status::Frame)
                outcome.frames.append(message);
            if (status == FrameReader::Status::Error)
                outcome.failed = true;
            if (status != FrameReader::Status::Frame)
                break;
        }
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype pieceBytes = 1 + data[0] % 16;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1),
                            static_cast<qsizetype>(size - 1));

    const Outcome whole = readAll(stream, stream.size() + 1);
    const Outcome pieces = readAll(stream, pieceBytes);
    fuzzCheck(whole.frames == pieces.frames, "pieces give the same frames");
    fuzzCheck(whole.failed == pieces.failed, "pieces end the same way");

    for (const QJsonObject &frame : whole.frames) {
        const Outcome again = readAll(encodeFrame(frame), kMaxFrameBytes);
        fuzzCheck(!again.failed && again.frames == QList<QJsonObject>{frame},
                  "a frame read survives encoding");
    }
    return 0;
}
