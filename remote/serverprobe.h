#pragma once

#include "tdbxconnection.h"

// Whether the vault server answers: connects as TDBXConnection does (the
// same socket, TLS settings and certificate check, nothing sent before the
// handshake), sends a ping and waits for its answer, then closes again.
// Every wait runs in an event loop of the calling thread, so quitting that
// thread's loops (QThread::quit) ends a probe at once wherever it is.
class ServerProbe
{
public:
    // True when the ping was answered within options.connectTimeout, which
    // covers lookup, connect, handshake and the answer together.
    static bool Answers(const TDBXConnectionOptions &options);
};
