#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

// The binary header (version 2) a load balancer puts before a client's own
// bytes to tell whose connection it passes on. Only the source address is
// used; type-length-value extensions are skipped.
class ProxyHeader
{
public:
    static constexpr qsizetype kFixedBytes = 16;
    static constexpr qsizetype kMaxBytes = kFixedBytes + 0xFFFF;

    enum class Status { NeedMore, Done, Invalid };

    struct Result
    {
        Status status = Status::NeedMore;
        // The whole header once Done; while NeedMore, the bytes to have
        // before parsing again.
        qsizetype length = 0;
        // The client's address; null for the balancer's own connections
        // (health checks), which stand for themselves.
        QHostAddress source;
        QString error; // once Invalid
    };

    // Reads a header from the start of `bytes`, which may hold more after it.
    static Result parse(QByteArrayView bytes);
};
