#pragma once

#include <QByteArray>
#include <QtGlobal>

// Raw frame bytes for tests that feed a frame reader or a server bytes that
// encodeFrame() would never produce.
QByteArray frameHeader(quint32 length);
QByteArray rawFrame(const QByteArray &body);

// Adds the columns "bytes" (QByteArray) and "error" (a part of the error
// text) and one row per kind of frame that must fail the stream.
void addBadFrameRows();
