/*
 * Builds frames, a big-endian length followed by a body, and fills a test table with broken ones,
 * each next to the error text expected for it.
 */
#include "badframes.h"

#include "framecodec.h"

#include <QString>
#include <QtEndian>
#include <QtTest>

// The bytes may start uninitialised because the length overwrites them: 5 becomes 00 00 00 05.
QByteArray frameHeader(quint32 length)
{
    QByteArray bytes(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// The length is always the true size of the body, so rows built with this are wrong in their
// content only.
QByteArray rawFrame(const QByteArray &body)
{
    return frameHeader(static_cast<quint32>(body.size())) + body;
}

void addBadFrameRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    // The smallest length that must be refused. The row has no body, so the header alone has to
    // bring the error.
    const auto overLimit = static_cast<quint32>(kMaxFrameBytes) + 1;
    QTest::newRow("length over 16 MiB") << frameHeader(overLimit) << "exceeds the limit";
    QTest::newRow("length 4 GiB") << frameHeader(0xffffffffu) << "exceeds the limit";
    QTest::newRow("not JSON") << rawFrame("{\"op\": pin") << "not valid JSON";
    QTest::newRow("empty frame") << rawFrame("") << "not valid JSON";
    QTest::newRow("two objects") << rawFrame("{}{}") << "not valid JSON";
    QTest::newRow("JSON array") << rawFrame("[{\"op\":\"ping\"}]") << "does not hold a JSON object";
    QTest::newRow("JSON text") << rawFrame("\"ping\"") << "JSON";
    QTest::newRow("not UTF-8") << rawFrame("{\"op\": \"\xff\xfe\"}") << "JSON";
    // Over 64 KiB, which the server parses elsewhere.
    const QByteArray large(100 * 1024, 'x');
    QTest::newRow("large, not JSON") << rawFrame("{\"op\": \"" + large) << "not valid JSON";
    QTest::newRow("large JSON array")
        << rawFrame("[\"" + large + "\"]") << "does not hold a JSON object";
}
